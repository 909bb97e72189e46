// Unit Siteservey: the site survey that fills the scan list.
#pragma once

// Starts a Siteservey_Thread, which hands the survey to the GUI thread.
// Called by the main window's scan starters after they reset the list.
void StartSiteservey_Thread();
