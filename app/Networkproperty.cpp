#include "app/Networkproperty.h"

TProfileView ProfileView;
