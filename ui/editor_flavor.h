#pragma once
// Which deliverable the editor runs in. Both behave the same; the view class
// names carry the deliverable's suffix, so the two builds' classes never
// clash in one process (a host may also load the application's libraries).

#include <string>

namespace brunmoor::ui {

enum class EditorFlavor { Plugin, Application };

inline const char* viewClassSuffix(EditorFlavor f) { return f == EditorFlavor::Plugin ? "_VST3ZYN" : "_APP"; }

// "OrvalisRootEditorView" + "_VST3ZYN" and the like.
inline std::string editorClassName(const char* base, EditorFlavor f) { return std::string(base) + viewClassSuffix(f); }

}  // namespace brunmoor::ui
