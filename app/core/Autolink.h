// Unit Autolink: the automatic connection round robin over the stored
// profiles whose networks are in range.
#pragma once

// One step of the round robin: while the adapter is ready, the radio on and
// no link up, the next stored profile whose network is in range is applied;
// the list is built from a fresh survey when the walk starts again. Called by
// the bring-up, the adapter's return, the radio-on, resume and the main
// window's AutoLink_Timer.
void AutoLinkStep();
