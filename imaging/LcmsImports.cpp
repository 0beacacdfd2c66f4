// Start-up check of the Little CMS pixel-type constants.
#include "imaging/LcmsImports.h"

#include <lcms2.h>

#include <string>

#include "foundation/BaseUtils.h"
#include "foundation/kxLog.h"

namespace app {

namespace {

// Compares this program's own copies of pixel-type constants with the macros of the Little CMS
// header, once at start-up, and reports differences as debugger output.
constinit bool Initialized = false;

bool CheckType(const char16_t* Name, int32_t Expected, int32_t Actual) {
  if (Expected == Actual) return true;
  DebugOutputText(std::u16string(Name) + u" ? " + IntToHexStr(uint32_t(Expected), 6) + u" = " +
                  IntToHexStr(uint32_t(Actual), 6) + u" : ");
  return false;
}

}  // namespace

bool CheckLcmsTypes() {
  bool Ok = true;
  // &= does not short-circuit, so a mismatch does not keep the later constants from being compared
  // and reported.
  Ok &= CheckType(u"TYPE_BGR_8", LcmsTYPE_BGR_8, TYPE_BGR_8);
  Ok &= CheckType(u"TYPE_BGRA_8", LcmsTYPE_BGRA_8, TYPE_BGRA_8);
  Ok &= CheckType(u"TYPE_BGR_16", LcmsTYPE_BGR_16, TYPE_BGR_16);
  Ok &= CheckType(u"TYPE_BGRA_16", LcmsTYPE_BGRA_16, TYPE_BGRA_16);
  Ok &= CheckType(u"TYPE_RGBA_8", LcmsTYPE_RGBA_8, TYPE_RGBA_8);
  Ok &= CheckType(u"TYPE_ABGR_8", LcmsTYPE_ABGR_8, TYPE_ABGR_8);
  if (!Ok) DebugOutputText(u"Some lcms Types Fail");
  return Ok;
}

void Initialize_LcmsImports() {
  if (Initialized) return;
  Initialized = true;
  // The result is dropped: a mismatch is reported, but start-up goes on.
  CheckLcmsTypes();
}

}  // namespace app
