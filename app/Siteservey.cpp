#include "app/Siteservey.h"

void StartSiteservey_Thread() {
    // The survey is not built yet: the list keeps its "Scanning" row.
}
