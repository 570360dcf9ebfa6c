#pragma once
// A 200 x 120 view that takes every file drag and keeps the paths of the
// last drop, for the window layer's drop tests.

#include "platform/window/view.h"

#include <string>
#include <vector>

namespace brunmoor::platform::testing {

class DropTarget : public View {
public:
    DropTarget() {
        setFrame({0, 0, 200, 120});
        setAcceptsFileDrops(true);
    }
    bool fileDragEntered(const FileDragEvent&) override { return true; }
    bool performFileDrop(const FileDropEvent& e) override {
        paths = e.paths;
        return true;
    }
    std::vector<std::string> paths;
};

}  // namespace brunmoor::platform::testing
