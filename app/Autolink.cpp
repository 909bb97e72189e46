#include "app/Autolink.h"

void AutoLinkStep() {
    // The round robin is not built yet: no profile is tried.
}
