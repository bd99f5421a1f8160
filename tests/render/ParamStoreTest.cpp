/*
 * Exercises the parameter value store, which starts at the catalogue defaults. It also takes
 * name=text settings that are parsed and range-checked one by one, and serves as the reader from
 * which the core builds its kernel parameter block. Its typed reads fail on the wrong kind and
 * keep only the first failure until it is cleared. The last tests parse command lines into render
 * options, including the ordered list of --set pairs.
 */
#include "KalvParamSettings.h"
#include "KalvParamValueStore.h"
#include "KalvRenderOptions.h"

#include "core/KalvKernelParamBuilder.h"
#include "core/KalvParamMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// name must be in the catalogue, because the spec found is dereferenced unchecked.
double Stored(const KalvParamValueStore& store, const char* name) {
    return store.value(KalvOfx::FindParamSpec(name)->id);
}

TEST(ParamStore, StartsAtTheCatalogueDefaults) {
    const KalvParamValueStore store;
    for (const KalvOfx::ParamSpec& spec : KalvOfx::kParamSpec) {
        if (spec.kind == KalvOfx::ParamKind::Page || spec.kind == KalvOfx::ParamKind::String) continue;
        EXPECT_EQ(store.value(spec.id), spec.defaultValue) << spec.name;
    }
    // Colours are stored as one packed 0xRRGGBB number. quality is stored as its 1-based choice.
    EXPECT_EQ(Stored(store, "inkC"), double(0x00AAD6));
    EXPECT_EQ(Stored(store, "quality"), 3.0);
}

struct SetCase {
    const char* name;
    const char* text;
    bool ok;
    double expected;  // stored value when ok
};

TEST(ParamSettings, ValuesByNameAreParsedAndRangeChecked) {
    // Choices take a 1-based index or an option label in any case. Numbers are plain decimal with
    // an optional fraction, and nothing else. Colours are #RRGGBB or three decimal components from
    // 0 to 255, packed so that 10,20,30 becomes 0x0A141E. Booleans take only 0 or 1.
    const SetCase cases[] = {
        {"paperType", "3", true, 3},
        {"paperType", "cotton rag", true, 3},  // option label, any case
        {"paperType", "Smooth Coated", true, 6},
        {"paperType", "7", false, 0},           // only 6 options
        {"paperType", "0", false, 0},           // choices are 1-based
        {"paperType", "2.5", false, 0},
        {"paperType", "Vellum", false, 0},
        {"haloRadius", "4", true, 4},
        {"haloRadius", "20", true, 20},
        {"haloRadius", " 20 ", false, 0},  // numbers are the whole text, no spaces
        {"haloRadius", "2.5", true, 2.5},
        {"haloRadius", ".5", true, 0.5},
        {"haloRadius", "5.", true, 5},
        {"haloRadius", "0x10", false, 0},  // no hexadecimal
        {"haloRadius", "+4", false, 0},
        {"haloRadius", "4e0", false, 0},   // no exponents
        {"haloRadius", "1..2", false, 0},
        {"haloRadius", "-", false, 0},
        {"haloRadius", ".", false, 0},
        {"scale", "0x10", false, 0},
        {"scale", " 200", false, 0},
        {"scale", "200", true, 200},
        {"haloRadius", "20.01", false, 0},
        {"haloRadius", "-1", false, 0},
        {"haloRadius", "4px", false, 0},
        {"haloRadius", "", false, 0},
        {"haloRadius", "nan", false, 0},
        {"haloRadius", "inf", false, 0},
        {"hue", "-180", true, -180},
        {"skewC", "-0.05", true, -0.05},
        {"inkC", "#FF8000", true, double(0xFF8000)},
        {"inkC", "#ff8000", true, double(0xFF8000)},
        {"inkC", "255,128,0", true, double(0xFF8000)},
        {"inkC", "10,20,30", true, double(0x0A141E)},
        {"inkC", " 10 , 20 , 30 ", false, 0},
        {"inkC", "0x10,0,0", false, 0},
        {"inkC", "+1,0,0", false, 0},
        {"inkC", "256,0,0", false, 0},
        {"inkC", "-1,0,0", false, 0},
        {"inkC", "1,2", false, 0},
        {"inkC", "1,2,3,4", false, 0},
        {"inkC", "#FF80", false, 0},
        {"inkC", "#GG0000", false, 0},
        {"inkC", "16744448", false, 0},  // a bare packed number is not a colour form
        {"negative", "1", true, 1},
        {"negative", "0", true, 0},
        {"negative", "2", false, 0},
        {"negative", "yes", false, 0},
        {"plateCount", "3", true, 3},
        {"plateCount", "5", false, 0},
        {"plateCount", "3.5", false, 0},
        {"plateCount", "0x3", false, 0},
        {"plateCount", " 3", false, 0},
        {"paperType", "03", true, 3},  // leading zeros are still decimal, not octal
        {"impressions", "1", true, 1},
    };
    // A fresh store for each case keeps one accepted value from changing the next case's starting
    // value.
    for (const SetCase& c : cases) {
        KalvParamValueStore store;
        const double before = Stored(store, c.name);
        std::string error;
        const bool ok = KalvApplyParamSettings({{c.name, c.text}}, store, error);
        EXPECT_EQ(ok, c.ok) << c.name << "=" << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(Stored(store, c.name), c.expected) << c.name << "=" << c.text;
        } else {
            EXPECT_EQ(Stored(store, c.name), before) << "a rejected value must not be stored";
            // A rejected setting leaves the stored value as it was, and its message must contain
            // the parameter's name.
            EXPECT_NE(error.find(c.name), std::string::npos) << "message should name the parameter: " << error;
        }
    }
}

TEST(ParamSettings, NamesThatCannotBeSetAreRejectedClearly) {
    struct Case {
        const char* name;
        const char* fragment;
    };
    // Names in the catalogue that do not reach the render get their own message, distinct from an
    // unknown name.
    const Case cases[] = {
        {"noSuchThing", "unknown parameter 'noSuchThing'"},
        {"PaperType", "unknown parameter"},  // names are case-sensitive
        {"preset", "does not reach the render"},
        {"showThrough", "does not reach the render"},
        {"cbSim", "does not reach the render"},
        {"haloHalfRes", "does not reach the render"},
        {"renderStatus", "does not reach the render"},
        {"pageInk", "does not reach the render"},
    };
    for (const Case& c : cases) {
        KalvParamValueStore store;
        std::string error;
        EXPECT_FALSE(KalvApplyParamSettings({{c.name, "1"}}, store, error)) << c.name;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST(ParamSettings, LaterSettingsWinAndTheFirstErrorStops) {
    KalvParamValueStore store;
    std::string error;
    EXPECT_TRUE(KalvApplyParamSettings({{"scale", "100"}, {"scale", "150"}}, store, error)) << error;
    EXPECT_EQ(Stored(store, "scale"), 150.0);
    // Settings are applied in order, not checked as a batch. scale=120 is stored before bogus
    // stops the call, and softness, which comes after it, stays at 23.
    EXPECT_FALSE(KalvApplyParamSettings({{"scale", "120"}, {"bogus", "1"}, {"softness", "5"}}, store, error));
    EXPECT_EQ(Stored(store, "scale"), 120.0);
    EXPECT_EQ(Stored(store, "softness"), 23.0);
}

// For every id, only showThrough and cbSim are kept out of the kernels. Every other id's name must
// appear in the listing followed by a space.
TEST(ParamSettings, EverySettableNameIsListedAndKernelRowsMatchTheIdMap) {
    const std::string listing = KalvDescribeSettableParams();
    int listed = 0;
    for (uint32_t id = 0; id < kKalvParamIdCount; ++id) {
        const KalvParamId kid = static_cast<KalvParamId>(id);
        const CatalogRow row = KalvOfx::RowForParamId(kid);
        const bool skipped = kid == KalvParamId::showThrough || kid == KalvParamId::cbSim;
        EXPECT_EQ(KalvRowFeedsKernels(row), !skipped) << id;
        if (!skipped) {
            ++listed;
            EXPECT_NE(listing.find(std::string(KalvOfx::FindParamSpec(row)->name) + " "), std::string::npos);
        }
    }
    // Counting newlines requires exactly one line per listed name.
    EXPECT_EQ(size_t(listed), size_t(std::count(listing.begin(), listing.end(), '\n')));
}

// ---- the store as the core's reader ----

KalvImageLayout Layout() {
    // A 64x32 layout; its pixelLayout is expected to reappear unchanged as hostPixelLayout in the
    // block.
    KalvImageLayout layout{};
    layout.width = 64;
    layout.height = 32;
    layout.pixelLayout = 2;
    layout.srcPitch = 64;
    layout.dstPitch = 64;
    return layout;
}

TEST(ParamStoreReader, DefaultsBuildACompleteBlock) {
    KalvParamValueStore store;
    KalvotypeKernelParams_t block;
    ASSERT_TRUE(KalvBuildKernelParams(store, Layout(), &block)) << store.readFailureText();
    EXPECT_FALSE(store.hasReadFailure());
    EXPECT_EQ(block.hostPixelLayout, 2);
    EXPECT_FLOAT_EQ(block.scale, 200.0f);
    // The stored choice 3 becomes 2 in the block, which holds choices 0-based.
    EXPECT_EQ(block.quality, 2);  // "High" is choice 3, stored 0-based
    // The default inkC is 0x00AAD6, so its green byte is 0xAA, which is 170, giving 170/255.
    EXPECT_FLOAT_EQ(block.inkC[1], 170.0f / 255.0f);
    // 0.7853982 is pi/4, 45 degrees in radians.
    EXPECT_FLOAT_EQ(block.plateAngleRad[3], 0.7853982f);
    EXPECT_FLOAT_EQ(block.lightElevation, 0.7853982f);
}

TEST(ParamStoreReader, SetValuesChangeExactlyTheirFields) {
    KalvParamValueStore defaults, changed;
    std::string error;
    // One setting is made for each field that the spans below mark as changed.
    ASSERT_TRUE(KalvApplyParamSettings({{"haloRadius", "4"},
                                        {"paperType", "3"},
                                        {"inkC", "#FF8000"},
                                        {"angleC", "90"},
                                        {"quality", "1"},
                                        {"negative", "1"},
                                        {"plateCount", "3"}},
                                       changed, error))
        << error;
    KalvotypeKernelParams_t a, b;
    ASSERT_TRUE(KalvBuildKernelParams(defaults, Layout(), &a));
    ASSERT_TRUE(KalvBuildKernelParams(changed, Layout(), &b));

    EXPECT_EQ(b.haloRadius, 4.0f);
    EXPECT_EQ(b.paperType, 3);
    EXPECT_EQ(b.inkC[0], 1.0f);
    EXPECT_EQ(b.inkC[1], float(128.0 / 255.0));
    EXPECT_EQ(b.inkC[2], 0.0f);
    // angleC reaches only lane 0 of plateAngleRad, converted from degrees by pi/180.
    EXPECT_EQ(b.plateAngleRad[0], float(90.0 * 0.017453292519943295));
    EXPECT_EQ(b.quality, 0);
    EXPECT_EQ(b.negativeOutput, 1);
    EXPECT_EQ(b.plateCount, 3);

    // Every other byte of the block is the same as with the defaults.
    struct Span {
        size_t offset, size;
    };
    // inkC spans three floats, 12 bytes; plateAngleRad spans only its first lane.
    const Span changedFields[] = {
        {offsetof(KalvotypeKernelParams_t, haloRadius), 4},
        {offsetof(KalvotypeKernelParams_t, paperType), 4},
        {offsetof(KalvotypeKernelParams_t, inkC), 12},
        {offsetof(KalvotypeKernelParams_t, plateAngleRad), 4},  // lane x only
        {offsetof(KalvotypeKernelParams_t, quality), 4},
        {offsetof(KalvotypeKernelParams_t, negativeOutput), 4},
        {offsetof(KalvotypeKernelParams_t, plateCount), 4},
    };
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    // Padding bytes are compared as well, so two builds must fill them alike.
    for (size_t i = 0; i < sizeof a; ++i) {
        bool inChanged = false;
        for (const Span& s : changedFields) inChanged |= i >= s.offset && i < s.offset + s.size;
        if (!inChanged) {
            ASSERT_EQ(pa[i], pb[i]) << "byte " << i << " changed";
        }
    }
    // Every span must differ, which shows that each setting reached its own field.
    for (const Span& s : changedFields)
        EXPECT_NE(std::memcmp(pa + s.offset, pb + s.offset, s.size), 0) << "field at " << s.offset;
}

TEST(ParamStoreReader, ConversionsFollowTheReaderContract) {
    KalvParamValueStore store;
    std::string error;
    ASSERT_TRUE(store.setFromText(CatalogRow::fadeDirection, "-180", error)) << error;
    ASSERT_TRUE(store.setFromText(CatalogRow::paperColor, "0,255,51", error)) << error;
    ASSERT_TRUE(store.setFromText(CatalogRow::plateMVisible, "0", error)) << error;
    float f = 0;
    int i = -1;
    KalvFloat3_t c{};
    ASSERT_TRUE(store.readAngleRad(KalvParamId::fadeDirection, f));
    EXPECT_EQ(f, float(-180.0 * 0.017453292519943295));
    ASSERT_TRUE(store.readRGB(KalvParamId::paperColor, c));
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 1.0f);
    // The text 0,255,51 gives components divided by 255, so 51 becomes 0.2.
    EXPECT_EQ(c.b, 0.2f);
    ASSERT_TRUE(store.readBool(KalvParamId::plateMVisible, i));
    EXPECT_EQ(i, 0);
    ASSERT_TRUE(store.readPopup(KalvParamId::quality, i));
    // readPopup gives the stored 1-based choice 3, unlike the 0-based value in the block.
    EXPECT_EQ(i, 3);
    ASSERT_TRUE(store.readInt(KalvParamId::impressions, i));
    EXPECT_EQ(i, 1);
    // The frame time is kept in the store beside the parameter values.
    store.setFrameTimeSeconds(2.5f);
    EXPECT_EQ(store.frameTimeSeconds(), 2.5f);
}

TEST(ParamStoreReader, AReadOfTheWrongKindFailsAndTheFirstFailureIsKept) {
    KalvParamValueStore store;
    float f = 7.0f;
    int i = 7;
    EXPECT_FALSE(store.readSlider(KalvParamId::paperType, f));  // a choice
    EXPECT_EQ(f, 7.0f) << "a failed read leaves its output alone";
    EXPECT_FALSE(store.readPopup(KalvParamId::scale, i));
    EXPECT_FALSE(store.readInt(static_cast<KalvParamId>(114), i));
    ASSERT_TRUE(store.hasReadFailure());
    const std::string text = store.readFailureText();
    EXPECT_NE(text.find("paperType"), std::string::npos) << text;
    // After three failures the text still describes the first one, paperType with id 101.
    EXPECT_NE(text.find("id 101"), std::string::npos) << text;
    // Clearing lets the next failure be recorded; id 114 is reported with the name <invalid>.
    store.clearReadFailure();
    EXPECT_FALSE(store.readInt(static_cast<KalvParamId>(114), i));
    EXPECT_NE(store.readFailureText().find("id 114"), std::string::npos) << store.readFailureText();
    EXPECT_NE(store.readFailureText().find("<invalid>"), std::string::npos);
}

TEST(ParamStore, DirectWritesAreCheckedAgainstTheRow) {
    KalvParamValueStore store;
    std::string error;
    // setColour needs a colour row and components from 0 to 255, and packs them as 0xRRGGBB.
    EXPECT_TRUE(store.setColour(CatalogRow::inkK, 1, 2, 3, error));
    EXPECT_EQ(store.value(CatalogRow::inkK), double(0x010203));
    EXPECT_FALSE(store.setColour(CatalogRow::scale, 1, 2, 3, error));
    EXPECT_FALSE(store.setColour(CatalogRow::inkK, 1, 256, 3, error));
    // setValue refuses rows that do not reach the render, and None. On scale it takes 1000 but
    // refuses 1000.5.
    EXPECT_FALSE(store.setValue(CatalogRow::pageInk, 1, error));
    EXPECT_FALSE(store.setValue(CatalogRow::None, 1, error));
    EXPECT_TRUE(store.setValue(CatalogRow::scale, 1000, error));
    EXPECT_FALSE(store.setValue(CatalogRow::scale, 1000.5, error));
    // The reset brings back the catalogue defaults, here scale 200 and inkK 0x231F20.
    store.resetToDefaults();
    EXPECT_EQ(store.value(CatalogRow::scale), 200.0);
    EXPECT_EQ(store.value(CatalogRow::inkK), double(0x231F20));
}

// ---- command line ----

bool Parse(std::vector<const char*> args, KalvRenderOptions& options, std::string& error) {
    // Puts the program name in front as argv[0], as a real command line has it.
    args.insert(args.begin(), "kalvotype-render");
    return KalvParseRenderOptions(int(args.size()), args.data(), options, error);
}

TEST(RenderOptions, AcceptsLongShortAndInlineOptionForms) {
    KalvRenderOptions o;
    std::string error;
    // The forms mix a separate value, --name=value, and --set=name=value. The last splits at the
    // next '=', giving the pair haloRadius and 4.
    ASSERT_TRUE(Parse({"--out", "a.png", "--set", "paperType=3", "--set=haloRadius=4", "--depth", "16", "--backend",
                       "opencl", "--size", "320x180", "--time=1.5", "--repeat", "3", "-q"},
                      o, error))
        << error;
    EXPECT_EQ(o.outputPath, "a.png");
    EXPECT_EQ(o.depth, 16);
    EXPECT_EQ(o.backend, KalvRenderBackend::OpenCL);
    EXPECT_EQ(o.cardWidth, 320);
    EXPECT_EQ(o.cardHeight, 180);
    EXPECT_EQ(o.frameTimeSeconds, 1.5f);
    EXPECT_EQ(o.repeat, 3);
    EXPECT_TRUE(o.quiet);
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[0], (std::pair<std::string, std::string>("paperType", "3")));
    EXPECT_EQ(o.settings[1], (std::pair<std::string, std::string>("haloRadius", "4")));

    // o is reused, yet depth and backend come back as 8 and Cpu, so each parse starts from the
    // defaults.
    ASSERT_TRUE(Parse({"-o", "b.png", "-i", "in.png"}, o, error)) << error;
    EXPECT_EQ(o.inputPath, "in.png");
    EXPECT_EQ(o.depth, 8);
    EXPECT_EQ(o.backend, KalvRenderBackend::Cpu);
    // --help and --list-params succeed without --out.
    EXPECT_TRUE(Parse({"--help"}, o, error));
    EXPECT_TRUE(Parse({"--list-params"}, o, error));
}

TEST(RenderOptions, RejectsMalformedCommandLines) {
    // The last command line is refused because it gives both --in and --size.
    const std::vector<std::vector<const char*>> bad = {
        {},                                          // no output
        {"--out"},                                   // missing value
        {"--out", "a.png", "--frobnicate"},          // unknown option
        {"--out", "a.png", "--depth", "12"},
        {"--out", "a.png", "--size", "1280"},
        {"--out", "a.png", "--size", "0x10"},
        {"--out", "a.png", "--size", "20000x10"},
        {"--out", "a.png", "--backend", "cuda"},
        {"--out", "a.png", "--set", "paperType"},    // no '='
        {"--out", "a.png", "--set", "=3"},           // no name
        {"--out", "a.png", "--size", " 10x10"},
        {"--out", "a.png", "--size", "+10x+10"},
        {"--out", "a.png", "--time", "-1"},
        {"--out", "a.png", "--time", " 1"},
        {"--out", "a.png", "--time", "0x1"},
        {"--out", "a.png", "--time", "1e3"},
        {"--out", "a.png", "--repeat", "+3"},
        {"--out", "a.png", "--repeat", "0"},
        {"--out", "a.png", "--in", "x.png", "--size", "64x64"},
    };
    for (const auto& args : bad) {
        KalvRenderOptions o;
        std::string error;
        EXPECT_FALSE(Parse(args, o, error)) << (args.empty() ? "(none)" : args.back());
        // Every refusal must also leave a message.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
