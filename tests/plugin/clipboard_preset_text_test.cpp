/*
 * Checks the one-line text form in which a preset travels over the clipboard: a tag whose data
 * attribute carries the parameter blob as hex digits. Most tests build a good text with
 * exported(), take its hex back out with dataOf() and splice that into hand-written tags, so the
 * parser also meets shapes the exporter does not produce. The name is treated leniently: it may be
 * missing, empty or damaged and is then replaced or repaired. The data attribute is treated
 * strictly: a wrong length, digit or checksum refuses the whole text.
 */
#include "plugin/clipboard_preset_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace brunmoor::plugin;
using brunmoor::dsp::BrunmoorParams;

namespace {

// The integer choices are 1, 2 and 3, so a decoder that mixed up two of them would fail the
// equality checks.
BrunmoorParams oddSet() {
    BrunmoorParams p;
    p.topology = 1;
    p.driveCircuit = 2;
    p.tubeDriveDb = 17.25;
    p.decaySeconds = 6.5;
    p.filterCutoffHz = 3210.0;
    p.dryWetMix = 0.42;
    p.lfoShape = 3;
    p.magneticFreeze = true;
    p.outputTrimDb = -4.5;
    return p;
}

// The four pickup coordinates all differ, which lets the round-trip test notice swapped axes or
// channels.
std::string exported(const std::string& name = "My Plate") {
    return buildClipboardPresetText(name, oddSet(), 0.2, 0.3, 0.6, 0.9);
}

std::string dataOf(const std::string& text) { return extractClipboardAttribute(text, "data"); }

}  // namespace

TEST(ClipboardText, ExportHasTheFixedShapeAndRoundTrips) {
    // The trailing " *" is not part of the exported name: the head expected below ends in "Deep
    // Hall".
    const std::string text = exported("Deep Hall *");
    const std::string head = "<OrvalisPreset v=\"1.0\" name=\"Deep Hall\" data=\"";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // The blob is 232 bytes at two digits each, which gives 464; the other 3 bytes are the closing
    // quote, slash and bracket.
    ASSERT_EQ(text.size(), head.size() + 464 + 3);
    EXPECT_EQ(text.substr(text.size() - 3), "\"/>");
    EXPECT_EQ(dataOf(text).find_first_not_of("0123456789ABCDEF"), std::string::npos);

    ClipboardPreset got;
    ASSERT_TRUE(parseClipboardPresetText(text, got));
    EXPECT_EQ(got.name, "Deep Hall");
    EXPECT_EQ(got.params, oddSet());
    EXPECT_DOUBLE_EQ(got.pickXL, 0.2);
    EXPECT_DOUBLE_EQ(got.pickYL, 0.3);
    EXPECT_DOUBLE_EQ(got.pickXR, 0.6);
    EXPECT_DOUBLE_EQ(got.pickYR, 0.9);
}

TEST(ClipboardText, ForbiddenNameBytesBecomeSpacesAndSurviveImport) {
    // Each forbidden byte becomes one space, with no merging: the quote after "hi", the CR, the LF
    // and the "<" give four spaces in a row. The space left by ">" stays at the end, because just
    // the " *" suffix is removed.
    const std::string text = exported("Say \"hi\"\r\n<now> *");
    EXPECT_EQ(extractClipboardAttribute(text, "name"), "Say  hi    now ");
    ClipboardPreset got;
    ASSERT_TRUE(parseClipboardPresetText(text, got));
    EXPECT_EQ(got.name, "Say  hi    now ");
}

TEST(ClipboardText, NamesThatLookLikeAttributesStillRoundTrip) {
    // If "my data=" were exported as it stands, a search for the data attribute could stop inside
    // the name. The exporter turns the equals sign into a space, hence "my data " below.
    for (const char* name : {"my data=", "name=", "v=\"2\" data=x"}) {
        ClipboardPreset got;
        ASSERT_TRUE(parseClipboardPresetText(exported(name), got)) << name;
        EXPECT_EQ(got.params, oddSet()) << name;
    }
    ClipboardPreset got;
    ASSERT_TRUE(parseClipboardPresetText(exported("my data="), got));
    EXPECT_EQ(got.name, "my data ");
}

TEST(ClipboardText, AcceptsReorderedLowerCaseAndEmbeddedForms) {
    const std::string hex = dataOf(exported());
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Attribute order and digit case do not matter. The last form shows that the tag name may even
    // sit inside a longer word, with no angle brackets and no v attribute.
    const std::string accepted[] = {
        "<OrvalisPreset data=\"" + hex + "\" name=\"My Plate\" v=\"1.0\"/>",
        "<OrvalisPreset v=\"1.0\" name=\"My Plate\" data=\"" + lower + "\"/>",
        "look: NotOrvalisPresetAtAll name=\"My Plate\" data=\"" + hex + "\" -- pasted from chat",
    };
    for (const std::string& text : accepted) {
        ClipboardPreset got;
        ASSERT_TRUE(parseClipboardPresetText(text, got)) << text.substr(0, 40);
        EXPECT_EQ(got.params, oddSet());
        EXPECT_EQ(got.name, "My Plate");
    }
}

TEST(ClipboardText, MalformedTextsAreRefusedAndLeaveTheOutputAlone) {
    const std::string good = exported();
    const std::string hex = dataOf(good);
    auto withData = [&](const std::string& data) {
        return "<OrvalisPreset v=\"1.0\" name=\"x\" data=\"" + data + "\"/>";
    };
    std::string badCrc = hex;
    // The replacement is still a hex digit, so this text passes the digit and length checks and
    // has to be refused by the checksum.
    badCrc[100] = badCrc[100] == '0' ? '1' : '0';  // a field byte: the blob's checksum no longer fits
    std::string badMagic = hex;
    badMagic[0] = 'F';
    std::string withG = hex;
    withG[200] = 'g';
    std::string huge = good;
    // Trailing spaces do no harm in themselves, so the length of 16,385 bytes is the one reason to
    // refuse this text.
    huge.append(16385 - huge.size(), ' ');

    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"wrong tag", "<OrvalisPatch v=\"1.0\" name=\"x\" data=\"" + hex + "\"/>"},
        {"tag in wrong case", "<orvalispreset v=\"1.0\" name=\"x\" data=\"" + hex + "\"/>"},
        {"no data", "<OrvalisPreset v=\"1.0\" name=\"x\"/>"},
        {"unclosed data", "<OrvalisPreset data=\"" + hex},
        {"463 digits", withData(hex.substr(0, 463))},
        {"465 digits", withData(hex + "0")},
        {"non-hex digit", withData(withG)},
        {"checksum mismatch", withData(badCrc)},
        {"not a blob", withData(badMagic)},
        {"16,385 bytes", huge},
    };
    for (const auto& c : cases) {
        // Recognisable values are put in first, so a parser that wrote a field before finding the
        // error would be caught.
        ClipboardPreset out;
        out.name = "untouched";
        out.params.decaySeconds = 9.0;
        EXPECT_FALSE(parseClipboardPresetText(c.text, out)) << c.label;
        EXPECT_EQ(out.name, "untouched") << c.label;
        EXPECT_EQ(out.params.decaySeconds, 9.0) << c.label;
    }
    ASSERT_EQ(std::string(huge.begin(), huge.end() - 1).size(), 16384u);
    ClipboardPreset out;
    // The same text one byte shorter is accepted, which pins the limit at 16,384 bytes inclusive.
    EXPECT_TRUE(parseClipboardPresetText(std::string_view(huge).substr(0, 16384), out));
}

TEST(ClipboardText, ImportedNamesAreRepairedAndCut) {
    const std::string hex = dataOf(exported());
    // Wraps the given attribute text and good hex in a tag and returns the name after import; an
    // empty argument means no name attribute at all.
    auto named = [&](const std::string& attr) {
        ClipboardPreset got;
        EXPECT_TRUE(parseClipboardPresetText("<OrvalisPreset " + attr + " data=\"" + hex + "\"/>", got));
        return got.name;
    };
    std::string hangul;
    for (int i = 0; i < 30; ++i) hangul += "가";
    // The limit is 80 bytes, cut at a character boundary. This syllable takes 3 bytes in UTF-8, so
    // 26 of them fill 78 and a 27th would reach 81.
    std::string hangul26;
    for (int i = 0; i < 26; ++i) hangul26 += "가";

    EXPECT_EQ(named(""), "Imported Clipboard Preset");
    EXPECT_EQ(named("name=\"\""), "Imported Clipboard Preset");
    EXPECT_EQ(named("name=\"" + std::string(100, 'n') + "\""), std::string(80, 'n'));
    EXPECT_EQ(named("name=\"" + hangul + "\""), hangul26);
    // The literal is split because a hex escape takes in as many hex digits as follow, and "c" is
    // one. The tab and the 0x01 byte each become a space.
    EXPECT_EQ(named("name=\"a\tb\x01" "c\""), "a b c");
    // 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is the three bytes
    // expected here.
    EXPECT_EQ(named("name=\"bad\xFF\""), "bad\xEF\xBF\xBD");
    EXPECT_EQ(named("name=\"&quot;x\""), "&quot;x");
}

TEST(ClipboardText, AttributeLookupTakesTheFirstOccurrence) {
    EXPECT_EQ(extractClipboardAttribute("a=\"1\" a=\"2\"", "a"), "1");
    // No space is allowed around the equals sign. This case, an unclosed value and an empty value
    // all give "", so a caller cannot tell them apart by the result.
    EXPECT_EQ(extractClipboardAttribute("a = \"1\"", "a"), "");
    EXPECT_EQ(extractClipboardAttribute("a=\"open", "a"), "");
    EXPECT_EQ(extractClipboardAttribute("a=\"\"", "a"), "");
}
