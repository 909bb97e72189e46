// Unit Autolink: the automatic connection round robin over the stored
// profiles whose networks are in range.
#pragma once

// One step of the round robin. Called by the bring-up, the adapter's return,
// the radio-on, resume and the main window's AutoLink_Timer.
void AutoLinkStep();
