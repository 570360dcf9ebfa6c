#pragma once
// Lookups over a recorded drawing, for tests that read the panel like a
// screen: the text drawn, the shapes at a place, the colour they were given.

#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/recording_canvas.h"

namespace editor_test {

using brunmoor::platform::DrawOp;
using brunmoor::platform::OpKind;

inline bool near(double a, double b, double tol = 1e-6) { return std::fabs(a - b) <= tol; }

inline bool sameColour(const brunmoor::platform::Color& c, double r, double g, double b, double a, double tol = 1e-6) {
    return near(c.r, r, tol) && near(c.g, g, tol) && near(c.b, b, tol) && near(c.a, a, tol);
}

// The text ops whose text is exactly `text`.
inline std::vector<const DrawOp*> textOps(const std::vector<DrawOp>& ops, const std::string& text) {
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : ops)
        if ((op.kind == OpKind::TextLine || op.kind == OpKind::TextWrapped) && op.text == text) out.push_back(&op);
    return out;
}

inline const DrawOp* firstText(const std::vector<DrawOp>& ops, const std::string& text) {
    auto found = textOps(ops, text);
    return found.empty() ? nullptr : found.front();
}

// Every text line drawn, in order.
inline std::vector<std::string> allTexts(const std::vector<DrawOp>& ops) {
    std::vector<std::string> out;
    for (const DrawOp& op : ops)
        if (op.kind == OpKind::TextLine) out.push_back(op.text);
    return out;
}

// Fill or stroke ops whose path bounds are (x, y, w, h) within tol.
inline std::vector<const DrawOp*> shapesAt(const std::vector<DrawOp>& ops, OpKind kind, double x, double y, double w,
                                           double h, double tol = 1e-3) {
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : ops) {
        if (op.kind != kind) continue;
        const auto b = op.path.bounds();
        if (near(b.x, x, tol) && near(b.y, y, tol) && near(b.w, w, tol) && near(b.h, h, tol)) out.push_back(&op);
    }
    return out;
}

}  // namespace editor_test
