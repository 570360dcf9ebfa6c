#include "ui/editor_art.h"

namespace brunmoor::ui {
namespace {

EditorArt decodeArt() {
    EditorArt art;
    // The generated pictures are embedded by the drawing layer's art step;
    // until they are there the panel draws its plain fills.
    return art;
}

}  // namespace

const EditorArt& sharedEditorArt() {
    static const EditorArt art = decodeArt();
    return art;
}

}  // namespace brunmoor::ui
