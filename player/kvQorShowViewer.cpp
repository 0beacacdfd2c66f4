#include "player/kvQorShowViewer.h"

#include <algorithm>
#include <cmath>

namespace app {

TShowWindowRequest ReadShowWindowRequest(TIniFile* Project, const TPoint& ScreenSize) {
  constexpr char16_t Main[] = u"Main";
  TShowWindowRequest R;
  const int32_t Full = IniReadInteger(Project, Main, u"opt_scr_full", 1);
  if (Full == 1) {
    R.Width = ScreenSize.X;
    R.Height = ScreenSize.Y;
    R.Mode = 0;
    return R;
  }
  R.Width = IniReadInteger(Project, Main, u"opt_scr_width", 1920);
  R.Height = IniReadInteger(Project, Main, u"opt_scr_height", 1080);
  R.Mode = Full == 0 && !IniReadBool(Project, Main, u"opt_withoutborder", true) ? 1 : 2;
  return R;
}

TShowWindowPlacement PlaceShowWindow(const TShowWindowRequest& Request, const TRect& Area, const TPoint& NonClient,
                                     const TRect& Current) {
  const bool Full = Request.Mode == 0;
  // A show that asks for no size at all still gets a window of one pixel, never a negative one.
  const int64_t SW = Full ? Area.Width() : std::max(Request.Width, 1);
  const int64_t SH = Full ? Area.Height() : std::max(Request.Height, 1);
  const int64_t FW = Request.Mode == 1 ? NonClient.X : 0;
  const int64_t FH = Request.Mode == 1 ? NonClient.Y : 0;
  int64_t TW = SW + FW, TH = SH + FH;
  if (TW > Area.Width() || TH > Area.Height()) {
    const double K = std::min(double(Area.Width() - FW) / double(SW), double(Area.Height() - FH) / double(SH));
    TW = FW + std::llround(double(SW) * K);
    TH = FH + std::llround(double(SH) * K);
  }
  TShowWindowPlacement P;
  const int64_t Left = (int64_t(Area.Left) + Area.Right - TW) / 2;
  const int64_t Top = (int64_t(Area.Top) + Area.Bottom - TH) / 2;
  P.Bounds = {int32_t(Left), int32_t(Top), int32_t(Left + TW), int32_t(Top + TH)};
  if (Full) {
    const TRect& B = Current;
    const bool Overlap = std::max(B.Left, P.Bounds.Left) < std::min(B.Right, P.Bounds.Right) &&
                         std::max(B.Top, P.Bounds.Top) < std::min(B.Bottom, P.Bounds.Bottom);
    if (!Overlap) {
      P.MoveFirst = true;
      const int32_t L = P.Bounds.Left + (P.Bounds.Width() - B.Width()) / 2;
      const int32_t T = P.Bounds.Top + (P.Bounds.Height() - B.Height()) / 2;
      P.MovedBounds = {L, T, L + B.Width(), T + B.Height()};
    }
  }
  return P;
}

}  // namespace app
