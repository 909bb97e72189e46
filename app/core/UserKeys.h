// The per-user registry set-up of the start: the administrator probe, the key
// paths, the installation count and the once-per-installation profile wipe.
#pragma once

void SetUpRegistryKeys();
