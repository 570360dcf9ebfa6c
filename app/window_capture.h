#pragma once
// A PNG of the whole application window content as the user sees it: the top
// bar on top and the live editor below it, with whatever menu, card, browser
// or value field the editor shows. Needs no display, so headless sessions use
// it for their screenshots. Main thread only.

namespace brunmoor::app {

class AppDelegate;

// One pixel per point of the content view (1 x 1 at least). True once the PNG
// is on disk, replaced whole; false for a null path, a delegate without bar or
// editor, or any failure to draw, encode or write.
bool captureFullStandaloneWindowPng(AppDelegate& delegate, const char* path);

}  // namespace brunmoor::app
