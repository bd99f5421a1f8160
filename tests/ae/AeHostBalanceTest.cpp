// The stand-in host itself: it must notice what an effect fails to give back,
// and its worlds must notice writes outside their pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hosts/ae/KalvAeHost.h"

using KalvAeHost::Host;
using KalvAeHost::HostApp;
using KalvAeHost::HostWorld;

namespace {

// A scripted effect: runs the current script on every command.
std::function<PF_Err(PF_InData*, PF_OutData*, void*)> gScript;
// The command selector, parameter array and output layer are ignored, so what a case checks
// depends only on what its script does with the in-data, the out-data and the extra pointer.
PF_Err ScriptedEffect(PF_Cmd, PF_InData* in, PF_OutData* out, PF_ParamDef*[], PF_LayerDef*, void* extra) {
  return gScript(in, out, extra);
}

}  // namespace

// Each case runs one SmartRender with its script and expects the host's imbalance list to be empty
// exactly when the case is balanced. A second render with a script that does nothing must then add
// no entry, so something left over from one command is not blamed on the next.
TEST(AeHostBalance, NoticesWhatIsNotGivenBack) {
  struct Case {
    const char* what;
    std::function<PF_Err(PF_InData*, PF_OutData*, void*)> script;
    bool balanced;
  };
  // Static, so the definition checked out by the case that never checks it in outlives its lambda;
  // a lambda with no captures can name a static local but not an ordinary one.
  static PF_ParamDef kept;
  const Case cases[] = {
      {"parameter checked out and in",
       [](PF_InData* in, PF_OutData*, void*) {
         PF_ParamDef def{};
         // The arguments are the parameter index (0), the time (0), the time step (1) and the time
         // scale (24), followed by the definition to fill.
         in->inter.checkout_param(in->effect_ref, 0, 0, 1, 24, &def);
         return in->inter.checkin_param(in->effect_ref, &def);
       },
       true},
      {"parameter not checked in",
       [](PF_InData* in, PF_OutData*, void*) {
         return in->inter.checkout_param(in->effect_ref, 0, 0, 1, 24, &kept);
       },
       false},
      {"suite not released",
       [](PF_InData* in, PF_OutData*, void*) {
         const void* suite = nullptr;
         // Version 3 of the suite is acquired and never released, and the acquire's result is
         // returned as the command's error.
         return in->pica_basicP->AcquireSuite(kPFParamUtilsSuite, 3, &suite);
       },
       false},
      {"suite released twice",
       [](PF_InData* in, PF_OutData*, void*) {
         const void* suite = nullptr;
         in->pica_basicP->AcquireSuite(kPFParamUtilsSuite, 3, &suite);
         in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, 3);
         // This second release has no acquire to match, so the count of releases exceeds the count
         // of acquires.
         return in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, 3);
       },
       false},
      {"layer pixels not checked in",
       [](PF_InData* in, PF_OutData*, void* extra) {
         PF_EffectWorld* world = nullptr;
         // During SmartRender the extra pointer is treated as a PF_SmartRenderExtra; layer 0 is
         // checked out through its callbacks and never checked in.
         return static_cast<PF_SmartRenderExtra*>(extra)->cb->checkout_layer_pixels(in->effect_ref, 0, &world);
       },
       false},
      {"AEGP effect not disposed",
       [](PF_InData* in, PF_OutData*, void*) {
         const void* suite = nullptr;
         in->pica_basicP->AcquireSuite(kAEGPPFInterfaceSuite, 1, &suite);
         AEGP_EffectRefH effect = nullptr;
         // The interface suite is released below, so the only thing left unbalanced is the effect
         // reference this call creates and nobody disposes of.
         static_cast<const AEGP_PFInterfaceSuite1*>(suite)->AEGP_GetNewEffectForEffect(Host::kAegpPluginId,
                                                                                      in->effect_ref, &effect);
         return in->pica_basicP->ReleaseSuite(kAEGPPFInterfaceSuite, 1);
       },
       false},
      {"write past the error text",
       [](PF_InData*, PF_OutData* out, void*) {
         // Fills the whole message buffer and 4 more bytes after it; the case expects the host to
         // list this overrun as an imbalance once the command returns.
         std::memset(out->return_msg, 'x', sizeof out->return_msg + 4);
         return PF_Err_NONE;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host and new 4x2 worlds for each case keep entries from one case out of the next.
    Host host(HostApp::AfterEffects);
    host.Attach(nullptr, ScriptedEffect);
    HostWorld in(PF_PixelFormat_ARGB32, 4, 2), out(PF_PixelFormat_ARGB32, 4, 2);
    host.SetLayers(&in, &out);
    gScript = c.script;
    host.SmartRender();
    EXPECT_EQ(host.imbalances().empty(), c.balanced);
    // The next command is judged on its own.
    gScript = [](PF_InData*, PF_OutData*, void*) { return PF_Err_NONE; };
    // Sizes are compared instead of emptiness because an unbalanced first render leaves its
    // entries in the list.
    const size_t before = host.imbalances().size();
    host.SmartRender();
    EXPECT_EQ(host.imbalances().size(), before);
  }
}

TEST(AeHostBalance, WorldLayoutsAndCanaries) {
  struct Case {
    PF_PixelFormat format;
    int bytesPerPixel, pad;
    bool bottomUp;
  };
  for (const Case& c : {Case{PF_PixelFormat_ARGB32, 4, 0, false}, Case{PF_PixelFormat_ARGB64, 8, 24, false},
                        Case{PF_PixelFormat_ARGB128, 16, 16, true}, Case{PrPixelFormat_BGRA_4444_32f, 16, 0, true}}) {
    SCOPED_TRACE(c.format);
    HostWorld world(c.format, 5, 3, c.pad, c.bottomUp);
    // Bytes in one row, padding included. ARGB64 with pad 24 gives 5*8+24 = 64; ARGB128 with pad
    // 16 gives 5*16+16 = 96, stored as -96 because that world runs bottom-up.
    const int row = 5 * c.bytesPerPixel + c.pad;
    EXPECT_EQ(world.world()->rowbytes, c.bottomUp ? -row : row);
    // The step from Row(0) to Row(1) equals rowbytes, so in a bottom-up world row 1 sits lower in
    // memory than row 0.
    EXPECT_EQ(world.Row(1) - world.Row(0), c.bottomUp ? -row : row);
    // Only the pixel bytes of each row are written; the padding is left alone.
    for (int y = 0; y < 3; ++y) std::memset(world.Row(y), 0x7F, size_t(5 * c.bytesPerPixel));
    EXPECT_TRUE(world.CanariesIntact()) << "writes inside the pixels are fine";
    HostWorld past(c.format, 5, 3, c.pad, c.bottomUp);
    // The row highest in memory is row 0 when bottom-up and row 2 otherwise; one full row length
    // past its start is the first byte after the buffer, offset 20 for unpadded ARGB32.
    past.Row(c.bottomUp ? 0 : 2)[5 * c.bytesPerPixel + c.pad] = 0;  // one byte past the last row in memory
    EXPECT_FALSE(past.CanariesIntact());
    // Layouts without padding have no padding bytes to test.
    if (c.pad) {
      HostWorld padding(c.format, 5, 3, c.pad, c.bottomUp);
      // Offset 5*bytesPerPixel is the first padding byte of row 1, so a write there counts as
      // outside the pixels even though it stays inside the buffer.
      padding.Row(1)[5 * c.bytesPerPixel] = 0;  // into a row's padding
      EXPECT_FALSE(padding.CanariesIntact());
    }
  }
}
