/*
 * Turns a text, a font and a layout mode into a shaped PangoLayout and keeps recent ones for
 * reuse. One engine is made on first use with a font map of its own, fed by a private fontconfig
 * configuration or, when Inter or JetBrains Mono is not found, by the system's fonts. Callers lock
 * the engine's mutex, ask for a layout and hold the lock while they use it, because the context,
 * the cache and the cached layouts are shared. A change of language alters the context and the
 * family lists, so it empties the cache. Shutdown deletes the engine, and a later call builds a
 * fresh one.
 */
#include "platform/graphics/text_engine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/graphics/text_engine_pango.h"
#include "platform/graphics/text_sanitize.h"

namespace brunmoor::platform {
namespace detail {
namespace {

// Our font set. Folders rather than single files, so fontconfig reads the
// system's font caches for them instead of scanning tens of megabytes of CJK
// faces whenever a process first draws text; which faces are used is pinned
// by the family lists below.
constexpr const char* kFontConfigXml = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/opentype/inter</dir>
  <dir>/usr/share/fonts/truetype/jetbrains-mono</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <config><rescan><int>0</int></rescan></config>
  <!-- Colour emoji come as bitmaps of one size: scale them to the text. -->
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><name>pixelsizefixupfactor</name><double>0</double>
                <double>0</double><name>pixelsizefixupfactor</name></matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
  </match>
</fontconfig>
)";

// Fallbacks after the main face, in order: mathematical and technical
// symbols (⟋ ⎍), other symbols, CJK, colour emoji, then anything DejaVu has.
constexpr const char* kFallbackHead = "Noto Sans Math,Noto Sans Symbols,Noto Sans Symbols 2,Noto Music,";
// The CJK family goes between head and tail, so the head and the names from cjkFamilyFor() end in
// a comma and this one does not.
constexpr const char* kFallbackTail = "Noto Color Emoji,Noto Sans,DejaVu Sans";

// Layouts kept for reuse. A frame of the editor draws about 110 texts and a
// host may open several editors; this holds a few frames' worth.
constexpr std::size_t kLayoutCacheCapacity = 1024;

// Lists installed faces instead of asking for a match: a match would return the nearest
// substitute, while a list is empty when the family is missing.
bool configHasFamily(FcConfig* config, const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    const bool found = set != nullptr && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Our private configuration, or null when the pinned fonts are missing.
FcConfig* makePinnedConfig() {
    FcConfig* config = FcConfigCreate();
    if (config == nullptr) return nullptr;
    // The order matters: parsing names the folders, building scans them, and only then can
    // families be looked up. Only the two main faces are required; a missing fallback font does
    // not reject the configuration.
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfigXml), FcFalse) ||
        !FcConfigBuildFonts(config) || !configHasFamily(config, "Inter") ||
        !configHasFamily(config, "JetBrains Mono")) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

// Matches by prefix, so "ja-JP" picks the same face as "ja". Codes that match neither prefix, "en"
// included, get the Korean face.
const char* cjkFamilyFor(std::string_view language) {
    if (language.starts_with("ja")) return "Noto Sans CJK JP,";
    if (language.starts_with("zh")) return "Noto Sans CJK SC,";
    return "Noto Sans CJK KR,";
}

// Pango's weights use the same 100 to 1000 scale, so values inside it pass unchanged (450 stays
// 450) and others are clamped: 50 becomes 100.
PangoWeight pangoWeight(FontWeight w) {
    const int v = static_cast<int>(w);
    if (v < 100) return PANGO_WEIGHT_THIN;
    if (v > 1000) return PANGO_WEIGHT_ULTRAHEAVY;
    return static_cast<PangoWeight>(v);
}

}  // namespace

struct TextEngine::Impl {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::string language = "en";
    std::string systemFamilies;
    std::string monoFamilies;

    using Lru = std::list<std::pair<std::string, PangoLayout*>>;
    Lru lru;  // most recent first
    // The keys are views of the strings stored in lru's nodes. A list node keeps its address when
    // it is spliced, so views and iterators stay valid until the node is erased; the index entry
    // has to go first.
    std::unordered_map<std::string_view, Lru::iterator> index;

    // Without the pinned fonts the generic names leave the choice to the system's fontconfig
    // aliases, and the language changes only the Pango context.
    void updateFamilies(bool pinned) {
        if (!pinned) {
            systemFamilies = "Sans";
            monoFamilies = "Monospace";
            return;
        }
        const std::string tail = std::string(kFallbackHead) + cjkFamilyFor(language) + kFallbackTail;
        systemFamilies = "Inter," + tail;
        monoFamilies = "JetBrains Mono," + tail;
    }

    // Gives up the cache's references only; a layout still held through a LayoutRef lives on. The
    // index is cleared before the list because its keys point into the list's strings.
    void clearCache() {
        for (auto& entry : lru) g_object_unref(entry.second);
        index.clear();
        lru.clear();
    }
};

namespace {
// The engine lives until shutdownTextEngine (a module about to be unloaded)
// or the end of the process.
std::atomic<TextEngine*> gEngine{nullptr};
// Guards making and deleting the engine. The engine's own mutex cannot do this, as it lives inside
// the object.
std::mutex gEngineSlot;
}  // namespace

// The usual path is a single acquire load. It pairs with the release store below, so a thread that
// sees the pointer also sees a fully built engine.
TextEngine& TextEngine::instance() {
    if (TextEngine* engine = gEngine.load(std::memory_order_acquire)) return *engine;
    std::lock_guard lock(gEngineSlot);
    // Looked up again under the lock, because another thread may have built the engine while this
    // one waited. The mutex already gives the ordering, so relaxed is enough.
    TextEngine* engine = gEngine.load(std::memory_order_relaxed);
    if (engine == nullptr) {
        engine = new TextEngine();
        gEngine.store(engine, std::memory_order_release);
    }
    return *engine;
}

// The pointer is cleared and the old engine deleted under the slot lock; deleting null does
// nothing, so a second call is harmless. References obtained from instance() earlier are dead
// afterwards.
void TextEngine::destroyInstance() {
    std::lock_guard lock(gEngineSlot);
    delete gEngine.exchange(nullptr, std::memory_order_acq_rel);
}

TextEngine::~TextEngine() {
    impl_->clearCache();
    g_object_unref(impl_->context);
    g_object_unref(impl_->fontMap);
    delete impl_;
}

TextEngine::TextEngine() : impl_(new Impl) {
    FcConfig* config = makePinnedConfig();
    pinned_ = config != nullptr;
    // Loads a new configuration object and leaves the process's current one as it is.
    if (config == nullptr) config = FcInitLoadConfigAndFonts();

    // The FreeType kind is asked for because only a fontconfig-based map can take a configuration,
    // which the type check below confirms before it is set.
    impl_->fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (impl_->fontMap == nullptr) impl_->fontMap = pango_cairo_font_map_new();
    if (config != nullptr && PANGO_IS_FC_FONT_MAP(impl_->fontMap)) {
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(impl_->fontMap), config);
        FcConfigDestroy(config);  // the font map holds its own reference
    }
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(impl_->fontMap), 72.0);

    impl_->context = pango_font_map_create_context(impl_->fontMap);
    pango_cairo_context_set_resolution(impl_->context, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics and unrounded positions: a text laid out once is as
    // wide at every zoom, only drawn sharper.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(impl_->context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(impl_->context, FALSE);
    // Must agree with the initial value of Impl::language: setLanguageLocked() returns early when
    // the code is unchanged, so a mismatch would make a first switch to "en" do nothing.
    pango_context_set_language(impl_->context, pango_language_from_string("en"));
    impl_->updateFamilies(pinned_);
}

// Needs mutex() held. Only the first 16 characters count, and one character outside letters, '-'
// and '_' discards the whole code: "ko_KR" is kept, "ko.UTF-8" becomes "en".
void TextEngine::setLanguageLocked(std::string_view code) {
    std::string language;
    for (char c : code.substr(0, 16)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!ok) {
            language.clear();
            break;
        }
        language.push_back(c);
    }
    if (language.empty()) language = "en";
    if (language == impl_->language) return;
    impl_->language = language;
    pango_context_set_language(impl_->context, pango_language_from_string(language.c_str()));
    impl_->updateFamilies(pinned_);
    // The cache key does not contain the language, so without this, layouts shaped for the old one
    // would still be returned.
    impl_->clearCache();
}

// Rounds the request to Pango units, looks it up by a key made of the rounded values, and builds
// and caches a layout on a miss. Needs mutex() held, since even a hit reorders the list.
LayoutRef TextEngine::layoutLocked(const LayoutRequest& request) {
    // Pango measures in 1/1024 units, so a width of 100.5 becomes 102912; -1 means no width limit.
    const int width = request.mode == LayoutMode::Natural
                          ? -1
                          : static_cast<int>(std::lround(std::min(request.width, Canvas::kMaxCoordinate) * PANGO_SCALE));
    // Rounded before it enters the key, so sizes Pango cannot tell apart share an entry: 13.0001
    // and 13 both give 13312.
    const double sizeUnits = std::round(request.font.size * PANGO_SCALE);

    // Whatever shapes the layout has to be in the key, or two different requests would share one.
    // After three single bytes, weight 400, size 13 and width 100 read "400/13312/102400|". The
    // text comes last, so separators inside it cannot be confused with the fields before it.
    std::string key;
    key.reserve(request.text.size() + 32);
    key.push_back(static_cast<char>(request.mode));
    key.push_back(static_cast<char>(request.font.family));
    key.push_back(static_cast<char>(request.align));
    key.append(std::to_string(static_cast<int>(request.font.weight)));
    key.push_back('/');
    key.append(std::to_string(static_cast<long long>(sizeUnits)));
    key.push_back('/');
    key.append(std::to_string(width));
    key.push_back('|');
    key.append(request.text);

    if (auto found = impl_->index.find(key); found != impl_->index.end()) {
        // Moves the node to the front without copying it, which keeps the index entry valid.
        impl_->lru.splice(impl_->lru.begin(), impl_->lru, found->second);
        PangoLayout* layout = found->second->second;
        g_object_ref(layout);
        return LayoutRef(layout);
    }

    PangoLayout* layout = pango_layout_new(impl_->context);
    PangoFontDescription* description = pango_font_description_new();
    const std::string& families =
        request.font.family == FontFamily::Monospaced ? impl_->monoFamilies : impl_->systemFamilies;
    pango_font_description_set_family(description, families.c_str());
    pango_font_description_set_weight(description, pangoWeight(request.font.weight));
    // An absolute size is in device units, not points, so the resolution does not scale it again.
    pango_font_description_set_absolute_size(description, sizeUnits);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);

    switch (request.mode) {
        case LayoutMode::Line: {
            pango_layout_set_single_paragraph_mode(layout, TRUE);
            pango_layout_set_width(layout, width);
            // Takes effect only with a width set; together with single-paragraph mode it yields
            // exactly one line.
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            const PangoAlignment align = request.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                         : request.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT;
            pango_layout_set_alignment(layout, align);
            pango_layout_set_text(layout, request.text.data(), static_cast<int>(request.text.size()));
            break;
        }
        case LayoutMode::Wrapped: {
            pango_layout_set_width(layout, width);
            // Breaks between words, and inside a word only when the word alone is wider than the
            // line.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_line_spacing(layout, 1.2f);
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            // The added joiners shift byte offsets, so positions in this layout do not match
            // request.text. Pango copies the text, so the local string may go.
            const std::string joined = keepHangulWordsWhole(request.text);
            pango_layout_set_text(layout, joined.data(), static_cast<int>(joined.size()));
            break;
        }
        case LayoutMode::Natural:
            pango_layout_set_single_paragraph_mode(layout, TRUE);
            pango_layout_set_text(layout, request.text.data(), static_cast<int>(request.text.size()));
            break;
    }

    // The key is moved into its node first and the index then views it there; a view of the local
    // string would dangle. The cache keeps the reference that came from pango_layout_new.
    impl_->lru.emplace_front(std::move(key), layout);
    impl_->index.emplace(impl_->lru.front().first, impl_->lru.begin());
    // Runs after the insert, so the 1025th entry pushes out the one unused for longest and not the
    // new one at the front.
    if (impl_->lru.size() > kLayoutCacheCapacity) {
        auto& oldest = impl_->lru.back();
        impl_->index.erase(oldest.first);
        g_object_unref(oldest.second);
        impl_->lru.pop_back();
    }
    // A second reference for the caller keeps the layout alive even if it is evicted or the cache
    // is cleared meanwhile.
    g_object_ref(layout);
    return LayoutRef(layout);
}

}  // namespace detail

void setTextLanguage(std::string_view code) {
    auto& engine = detail::TextEngine::instance();
    std::lock_guard lock(engine.mutex());
    engine.setLanguageLocked(code);
}

// Counts what would be drawn: the text is cleaned and cut first, so dropped control characters do
// not count. A size that is zero, negative or not finite gives 0. The request only views the local
// text, which must outlive the layout call.
int unknownGlyphCount(std::string_view utf8, const Font& font) {
    const std::string text = sanitizeText(utf8, TextLines::Single, Canvas::kMaxTextBytes);
    if (text.empty() || !std::isfinite(font.size) || font.size <= 0.0) return 0;
    auto& engine = detail::TextEngine::instance();
    std::lock_guard lock(engine.mutex());
    detail::LayoutRequest request{text, font, detail::LayoutMode::Natural, 0.0, TextAlign::Left};
    const detail::LayoutRef layout = engine.layoutLocked(request);
    return pango_layout_get_unknown_glyphs_count(layout.get());
}

// Reads without the engine's mutex, as pinned_ is set in the constructor and not changed
// afterwards. The call builds the engine if there is none.
bool pinnedFontsAvailable() { return detail::TextEngine::instance().pinnedFontsAvailable(); }

void shutdownTextEngine() { detail::TextEngine::destroyInstance(); }

}  // namespace brunmoor::platform
