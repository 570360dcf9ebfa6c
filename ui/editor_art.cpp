/*
 * Decodes the PNG backdrop and builds the two square pictures from premultiplied RGBA bytes on the
 * first call, then returns the same function-local static, whose initialisation runs once even
 * when threads race.
 */
#include "ui/editor_art.h"

#include "platform/graphics/image_codec.h"
#include "ui/pbr_art.h"

namespace brunmoor::ui {
namespace {

EditorArt decodeArt() {
    EditorArt art;
    art.chassis = platform::decodePng(pbr::kChassisBackdropPng);
    art.knobCap = platform::Image::fromPremultipliedRgba(pbr::kKnobCapPremulRgba, pbr::kKnobCapSide, pbr::kKnobCapSide);
    art.tubeEmblem =
        platform::Image::fromPremultipliedRgba(pbr::kTubeEmblemPremulRgba, pbr::kTubeEmblemSide, pbr::kTubeEmblemSide);
    return art;
}

}  // namespace

const EditorArt& sharedEditorArt() {
    static const EditorArt art = decodeArt();
    return art;
}

}  // namespace brunmoor::ui
