// Name and numeric code of the running Windows version.
#pragma once

#include <string>

// Fills `name`, `code` and, for Windows XP and 2003, the service-pack text
// (empty for the other known versions). Returns 0 when the version query
// fails (name "unknown Windows version", code 0, `servicePack` untouched),
// else 1.
int GetWindowsVersionName(std::string& name, int& code, std::string& servicePack);
