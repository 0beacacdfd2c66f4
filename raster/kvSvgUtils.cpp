// SVG path parsing, Bezier evaluation and flattening; see kvSvgUtils.h.
#include "raster/kvSvgUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/kvRectUtils.h"
#include "imaging/kvBitmap.h"

namespace app {

namespace {

// Turns path text into path items, breaks curves into straight pieces and fills clipped
// rectangles. ParseSvgPath runs one command per loop pass; its reader holds the position in the
// text, which the command object shares, so numbers are consumed in order and a failure leaves the
// position ready to return. A command's points are all read before its first item is added.
// Flatten works on a curve given by its points and reaches BezierPoint through a recursive
// halving. The parser and the flattening share no state.
bool IsBlank(char16_t C) { return C <= 32; }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
bool IsNumberChar(char16_t C) { return IsDigit(C) || C == u'+' || C == u'-' || C == u'.' || C == u'E' || C == u'e'; }
bool IsLetter(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
char16_t UpperOf(char16_t C) { return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C; }
bool IsCommand(char16_t C) {
  switch (UpperOf(C)) {
    case u'M': case u'L': case u'H': case u'V': case u'Q': case u'C': case u'T': case u'S': case u'Z': return true;
    default: return false;
  }
}

// A decimal number as the run holds it: optional sign, digits with at most one point (one digit at
// least), optional exponent with optional sign and digits. Converted only once the form is known.
bool ConvertNumber(const std::string& Run, float& Value) {
  // The whole run has to be one number. ReadNumber collects characters by class alone, so "1.2.3"
  // arrives here in one piece; the scan stops at the second point and the run is refused.
  size_t P = 0;
  const size_t N = Run.size();
  if (P < N && (Run[P] == '+' || Run[P] == '-')) ++P;
  size_t Digits = 0;
  while (P < N && Run[P] >= '0' && Run[P] <= '9') ++P, ++Digits;
  if (P < N && Run[P] == '.') {
    ++P;
    while (P < N && Run[P] >= '0' && Run[P] <= '9') ++P, ++Digits;
  }
  // ".5" and "5." both pass, while "." or a lone sign has no digit and fails.
  if (Digits == 0) return false;
  bool NegativeExponent = false;
  if (P < N && (Run[P] == 'e' || Run[P] == 'E')) {
    ++P;
    if (P < N && (Run[P] == '+' || Run[P] == '-')) NegativeExponent = Run[P++] == '-';
    size_t ExpDigits = 0;
    while (P < N && Run[P] >= '0' && Run[P] <= '9') ++P, ++ExpDigits;
    if (ExpDigits == 0) return false;
  }
  if (P != N) return false;
  // Run[0] exists here, because at least one digit has been counted.
  const size_t From = Run[0] == '+' ? 1 : 0;  // from_chars takes no plus sign
  double D = 0;
  const auto R = std::from_chars(Run.data() + From, Run.data() + N, D, std::chars_format::general);
  // from_chars reports too large and too small with the same code, so the exponent's sign decides:
  // "1e999" fails, "1e-999" becomes 0.
  if (R.ec == std::errc::result_out_of_range) {
    if (!NegativeExponent) return false;  // beyond any coordinate
    D = 0;                                 // below the smallest double: nothing
  } else if (R.ec != std::errc() || R.ptr != Run.data() + N) {
    return false;
  }
  // Singles hold the path; a larger double would not convert.
  constexpr double Big = std::numeric_limits<float>::max();
  // "1e39" fits a double but not a single and is held at the largest float.
  Value = static_cast<float>(D > Big ? Big : (D < -Big ? -Big : D));
  return true;
}

// Pos is 1-based so that ParseSvgPath can return it unchanged, leaving 0 free to mean success. Pos
// = Last + 1 is the end of the text; At does not check its argument, so callers compare Pos with
// Last first.
struct TSvgReader {
  const std::u16string& Text;
  int32_t Pos = 1;  // 1-based
  int32_t Last = 0;

  char16_t At(int32_t P) const { return Text[static_cast<size_t>(P - 1)]; }
  void SkipBlanks() {
    while (Pos <= Last && IsBlank(At(Pos))) ++Pos;
  }
  // A number and what follows it: blanks and at most one comma. On failure Pos is where the number
  // should have begun.
  bool ReadNumber(float& Value) {
    SkipBlanks();
    const int32_t Start = Pos;
    std::string Run;
    while (Pos <= Last && IsNumberChar(At(Pos))) Run.push_back(static_cast<char>(At(Pos++)));
    if (Run.empty() || !ConvertNumber(Run, Value)) {
      Pos = Start;
      return false;
    }
    SkipBlanks();
    // One comma only: in "1,,2" Pos stays on the second comma and the next read fails there.
    if (Pos <= Last && At(Pos) == u',') ++Pos;
    return true;
  }
};

// Reads the points of one command into Points before any of them enters the path, so that a
// command cut short adds nothing.
class TSvgCommand {
public:
  TSvgCommand(TSvgReader& AReader, TFloatPoint Current, bool ARelative, bool AChained)
      : Reader(AReader), Ref(Current), Relative(ARelative), Chained(AChained) {}

  // With the current point (10, 10), the relative pairs 1 1, 2 2, 3 3 give (11, 11), (12, 12),
  // (13, 13); chained, Ref moves along and they give (11, 11), (13, 13), (16, 16). P is untouched
  // on failure.
  bool ReadPoint(TFloatPoint& P) {
    float X, Y;
    if (!Reader.ReadNumber(X) || !Reader.ReadNumber(Y)) return false;
    P = Relative ? TFloatPoint{Ref.X + X, Ref.Y + Y} : TFloatPoint{X, Y};
    if (Relative && Chained) Ref = P;
    return true;
  }
  bool ReadX(float& X) {
    float V;
    if (!Reader.ReadNumber(V)) return false;
    X = Relative ? Ref.X + V : V;
    return true;
  }
  bool ReadY(float& Y) {
    float V;
    if (!Reader.ReadNumber(V)) return false;
    Y = Relative ? Ref.Y + V : V;
    return true;
  }

private:
  TSvgReader& Reader;
  TFloatPoint Ref;
  bool Relative;
  bool Chained;
};

}  // namespace

// For "M 0 0 L 5 x" the result is 11, the position of the x, and Path holds just the move, since
// the line lacked its second number.
int32_t ParseSvgPath(const std::u16string& Text, TPath& Path, int32_t Chained) {
  TSvgReader R{Text, 1, Length(Text)};
  char16_t Prev = 0;     // the last command letter; 0 before the first
  bool NeedMove = true;  // at the start and after a close
  int32_t PrevAdded = 0;  // points added by the last line or curve command; 0 after a move or close
  TFloatPoint Cur;
  for (;;) {
    R.SkipBlanks();
    if (R.Pos > R.Last) return 0;
    const char16_t C = R.At(R.Pos);
    char16_t Cmd;
    if (IsLetter(C)) {
      if (!IsCommand(C)) return R.Pos;
      ++R.Pos;
      Cmd = C;
      if (NeedMove && UpperOf(Cmd) != u'M') return R.Pos;
      // A close adds no item to Path; it only demands that a move come next, so a second Z in a
      // row is refused.
      if (UpperOf(Cmd) == u'Z') {
        NeedMove = true;
        Prev = Cmd;
        PrevAdded = 0;
        continue;
      }
    } else if (C == u'-' || C == u'.' || IsDigit(C)) {
      // A number where a command letter belongs repeats the command; after a move it draws lines.
      if (Prev == 0 || NeedMove) return R.Pos;
      // Pos stays on the number, which the command then reads. "M 0 0 5 0 5 5" gives one move and
      // two lines.
      Cmd = Prev == u'M' ? u'L' : (Prev == u'm' ? u'l' : Prev);
    } else {
      return R.Pos;
    }

    const char16_t U = UpperOf(Cmd);
    TSvgCommand Reader(R, Cur, Cmd != U, Chained > 0);
    TFloatPoint P1, P2, P3;
    int32_t Added = 0;
    switch (U) {
      case u'M':
        if (!Reader.ReadPoint(P1)) return R.Pos;
        PathAddPoint(Path, P1.X, P1.Y, pk_MoveTo);
        Cur = P1;
        NeedMove = false;
        break;
      case u'L':
        if (!Reader.ReadPoint(P1)) return R.Pos;
        PathAddPoint(Path, P1.X, P1.Y, pk_LineTo);
        Added = 1;
        break;
      case u'H':
        // Starting from Cur keeps the coordinate that the command does not give.
        P1 = Cur;
        if (!Reader.ReadX(P1.X)) return R.Pos;
        PathAddPoint(Path, P1.X, P1.Y, pk_LineTo);
        Added = 1;
        break;
      case u'V':
        P1 = Cur;
        if (!Reader.ReadY(P1.Y)) return R.Pos;
        PathAddPoint(Path, P1.X, P1.Y, pk_LineTo);
        Added = 1;
        break;
      case u'Q':
        if (!Reader.ReadPoint(P1) || !Reader.ReadPoint(P2)) return R.Pos;
        PathAddPoint(Path, P1.X, P1.Y, pk_Quad);
        PathAddPoint(Path, P2.X, P2.Y, pk_LineTo);
        // P1 has to end up as the command's end point, because Cur is taken from it after the
        // switch.
        P1 = P2;
        Added = 2;
        break;
      case u'C':
        if (!Reader.ReadPoint(P1) || !Reader.ReadPoint(P2) || !Reader.ReadPoint(P3)) return R.Pos;
        // The kinds count down to the end point: cubic, quad, line. A curve's last point is thus
        // stored as a line item.
        PathAddPoint(Path, P1.X, P1.Y, pk_Cubic);
        PathAddPoint(Path, P2.X, P2.Y, pk_Quad);
        PathAddPoint(Path, P3.X, P3.Y, pk_LineTo);
        P1 = P3;
        Added = 3;
        break;
      case u'T':
      case u'S': {
        // The first control point mirrors the point before the current one about the current one.
        if (PrevAdded < 1 || PrevAdded > 3 || Path.Count < 2) return R.Pos;
        // The last item is the current point, so Count - 2 is the one before it; this must be
        // looked up before new items shift the count. With Cur (10, 0) and B (8, 4) the mirror is
        // (12, -4).
        const TPathItem& B = Path.Points[static_cast<size_t>(Path.Count - 2)];
        const TFloatPoint Mirror{2 * Cur.X - B.X, 2 * Cur.Y - B.Y};
        if (U == u'T') {
          if (!Reader.ReadPoint(P2)) return R.Pos;
          PathAddPoint(Path, Mirror.X, Mirror.Y, pk_Quad);
          PathAddPoint(Path, P2.X, P2.Y, pk_LineTo);
          Added = 2;
        } else {
          if (!Reader.ReadPoint(P2) || !Reader.ReadPoint(P3)) return R.Pos;
          PathAddPoint(Path, Mirror.X, Mirror.Y, pk_Cubic);
          PathAddPoint(Path, P2.X, P2.Y, pk_Quad);
          PathAddPoint(Path, P3.X, P3.Y, pk_LineTo);
          P2 = P3;
          Added = 3;
        }
        P1 = P2;
        break;
      }
      default: return R.Pos;
    }
    if (U != u'M') Cur = P1;
    // Cmd, not the letter in the text, is kept, so numbers after an implied line go on drawing
    // lines.
    Prev = Cmd;
    PrevAdded = Added;
  }
}

// Gives A at T = 0 and C at T = 1. For 0, 10, 0 at T = 0.5: 0 - 20 * 0.25 + 10 = 5.
double QuadBezierValue(float A, float B, float C, double T) {
  const double DA = A, DB = B, DC = C;
  return DA + (DA - 2 * DB + DC) * T * T - (DA - DB) * 2 * T;
}

TFloatPoint BezierPoint(const TBezierCurve& Curve, double T) {
  const TFloatPoint* P = Curve.Points;
  switch (Curve.Count) {
    case 1: return P[0];
    case 2:
      return {static_cast<float>(P[0].X + (static_cast<double>(P[1].X) - P[0].X) * T),
              static_cast<float>(P[0].Y + (static_cast<double>(P[1].Y) - P[0].Y) * T)};
    case 3:
      return {static_cast<float>(QuadBezierValue(P[0].X, P[1].X, P[2].X, T)),
              static_cast<float>(QuadBezierValue(P[0].Y, P[1].Y, P[2].Y, T))};
    case 4:
      return {static_cast<float>(CubicBezierValue(P[0].X, P[1].X, P[2].X, P[3].X, T)),
              static_cast<float>(CubicBezierValue(P[0].Y, P[1].Y, P[2].Y, P[3].Y, T))};
    default: return {};
  }
}

namespace {

// A and B are the curve's points at T0 and T1. Only B is emitted, as A is either the curve's start
// or the end of the piece before; taking the first half first keeps the pieces in curve order.
void Subdivide(const TBezierCurve& Curve, float Tol, const TFlattenProc& Emit, TFloatPoint A, TFloatPoint B, float T0,
               float T1, int32_t Depth) {
  if (Depth <= 0 || !(T1 > T0)) {
    Emit(B);
    return;
  }
  const float TM = static_cast<float>((static_cast<double>(T0) + T1) / 2);
  const TFloatPoint M = BezierPoint(Curve, TM);
  const float MidX = (A.X + B.X) * 0.5f, MidY = (A.Y + B.Y) * 0.5f;
  // Close ends alone are not enough: a curve that returns to its start has no distance between
  // them, yet its middle may be far off, so the middle must also lie within half a pixel of the
  // chord's on each axis. Straight lines are split too: a horizontal one 100 long at Tol 4 becomes
  // 32 pieces of 3.125.
  if (std::fabs(A.X - B.X) < Tol && std::fabs(A.Y - B.Y) < Tol && std::fabs(M.X - MidX) <= 0.5f &&
      std::fabs(M.Y - MidY) <= 0.5f) {
    Emit(B);
    return;
  }
  Subdivide(Curve, Tol, Emit, A, M, T0, TM, Depth - 1);
  Subdivide(Curve, Tol, Emit, M, B, TM, T1, Depth - 1);
}

}  // namespace

// The end point comes straight from the curve's points, not from evaluation, so the last piece
// meets the next item without rounding. Other counts emit nothing.
void Flatten(const TBezierCurve& Curve, float Tolerance, TFlattenProc Emit) {
  if (Curve.Count < 2 || Curve.Count > 4) return;
  Subdivide(Curve, Tolerance, Emit, Curve.Points[0], Curve.Points[Curve.Count - 1], 0.0f, 1.0f, MaxFlattenDepth);
}

void FillRectClipped(TDirectBitmap* Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Color,
                     const TRect& Clip) {
  const TRect R = IntersectRects(TRect{Left, Top, Right, Bottom}, Clip);
  if (!IsRectEmpty(R)) Bitmap->FillRect(R, Color);
}

// Right and Bottom are exclusive. The top-left lines stop one pixel short, so the top-right and
// bottom-left corners take BottomRight. In a frame one pixel wide the later right line covers the
// left one.
void Draw3DFrame(TDirectBitmap* Bitmap, const TRect& Rect, uint32_t TopLeft, uint32_t BottomRight, const TRect& Clip) {
  const int32_t L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  FillRectClipped(Bitmap, L, T, L + 1, B - 1, TopLeft, Clip);
  FillRectClipped(Bitmap, L, T, R - 1, T + 1, TopLeft, Clip);
  FillRectClipped(Bitmap, R - 1, T, R, B, BottomRight, Clip);
  FillRectClipped(Bitmap, L, B - 1, R, B, BottomRight, Clip);
}

}  // namespace app
