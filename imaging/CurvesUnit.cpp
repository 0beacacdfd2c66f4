// Catmull-Rom contour tables by forward differencing, and the built-in contour streams.
#include "imaging/CurvesUnit.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Turns control points into a 256-entry lookup table and holds ten ready-made contours.
// CurvePresetStream writes a preset as a stream, so LoadPreset goes through the same
// LoadFromStream as other curve data: it checks and stores the points, then BuildTable runs a
// Catmull-Rom spline through them. Code that changes First, Last or Points directly has to call
// BuildTable itself before it reads Table.
struct TPresetDef {
  const char* Name;
  int32_t Count;
  TCurvePoint Points[6];
};

const TPresetDef& Preset(int32_t Index) {
  static constexpr TPresetDef Presets[CurvePresetCount] = {
      {"Linear", 2, {{0, 0}, {255, 255}}},
      {"Cone", 3, {{0, 0}, {128, 255}, {255, 0}}},
      {"Cone - Inverted", 3, {{0, 255}, {128, 0}, {255, 255}}},
      {"Cove - Deep", 3, {{1, 63}, {148, 110}, {192, 255}}},
      {"Cove - Shallow", 3, {{0, 127}, {83, 174}, {128, 255}}},
      {"Gaussian", 6, {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}}},
      {"Half Round", 5, {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}}},
      {"Ring", 4, {{0, 0}, {86, 255}, {172, 0}, {255, 255}}},
      {"Ring - Double", 6, {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}}},
      {"Tooth", 5, {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}}},
  };
  return Presets[Index];
}

void PutBE16(std::string& S, int32_t V) {
  S.push_back(char(uint8_t(V >> 8)));
  S.push_back(char(uint8_t(V)));
}

bool ReadPoint(TStream* Stream, TCurvePoint& P) {
  // Both words are read before the range test, so a rejected point still uses up four bytes. The
  // limit also keeps X usable as an index into Table.
  P.X = Stream->ReadWordBE();
  P.Y = Stream->ReadWordBE();
  return P.X >= 0 && P.X <= 255 && P.Y >= 0 && P.Y <= 255;
}

}  // namespace

std::string CurvePresetName(int32_t Index) {
  return Index >= 0 && Index < CurvePresetCount ? Preset(Index).Name : std::string();
}

std::string CurvePresetStream(int32_t Index) {
  if (Index < 0 || Index >= CurvePresetCount) return {};
  const TPresetDef& P = Preset(Index);
  const std::string Name = P.Name;
  std::string S;
  const uint32_t L = uint32_t(Name.size());
  // The length goes lowest byte first, unlike the words after it. "Linear" gives 06 00 00 00, its
  // six letters, 00 02 for the count, then 00 00 00 00 and 00 FF 00 FF, 20 bytes in all.
  for (int32_t I = 0; I < 4; ++I) S.push_back(char(uint8_t(L >> (8 * I))));
  S += Name;
  PutBE16(S, P.Count);
  for (int32_t I = 0; I < P.Count; ++I) {
    PutBE16(S, P.Points[I].X);
    PutBE16(S, P.Points[I].Y);
  }
  return S;
}

TCurvesData::TCurvesData() {
  Reset();
  PresetIndex = 0;
}

void TCurvesData::Reset() {
  First = {0, 0};
  Last = {255, 255};
  Points.clear();
  for (int32_t I = 0; I < 256; ++I) Table[I] = uint8_t(I);
}

bool TCurvesData::LoadFromStream(TStream* Stream) {
  try {
    const int32_t N = Stream->ReadWordBE();
    // The count includes First and Last, so at least 2 are needed; N = 2 leaves Points empty.
    if (N < 2 || N > 255) {
      Reset();
      return false;
    }
    Points.clear();
    if (!ReadPoint(Stream, First)) {
      Reset();
      return false;
    }
    for (int32_t I = 0; I < N - 2; ++I) {
      TCurvePoint P;
      if (!ReadPoint(Stream, P)) {
        Reset();
        return false;
      }
      Points.push_back(P);
    }
    if (!ReadPoint(Stream, Last)) {
      Reset();
      return false;
    }
  } catch (const EStreamReadError&) {
    // Data that ends early is malformed data like any other.
    Reset();
    return false;
  }
  BuildTable();
  return true;
}

void TCurvesData::BuildTable() {
  std::vector<TCurvePoint> P;
  P.push_back(First);
  // Of neighbouring points with the same X the first is kept; Last is appended in any case.
  for (const TCurvePoint& Q : Points)
    if (Q.X != P.back().X) P.push_back(Q);
  P.push_back(Last);
  const int32_t N = int32_t(P.size());
  // The step of about 0.001, its square and its cube. With them each segment's cubic is walked in
  // 1000 steps by additions alone: the first difference moves the value, the second moves the
  // first, and the third stays constant.
  const double H1 = 0.0010000000474974513, H2 = 1e-6, H3 = 1e-9;
  auto Put = [this](double X, double Y) {
    const int32_t XI = std::clamp(Round32(X), 0, 255), YI = std::clamp(Round32(Y), 0, 255);
    Table[XI] = uint8_t(YI);
  };
  for (int32_t K = 0; K <= N - 2; ++K) {
    // The first and last segments lack an outer neighbour, so the end point itself stands in for
    // it.
    const TCurvePoint& P0 = P[size_t(std::max(K - 1, 0))];
    const TCurvePoint& P1 = P[size_t(K)];
    const TCurvePoint& P2 = P[size_t(K + 1)];
    const TCurvePoint& P3 = P[size_t(std::min(K + 2, N - 1))];
    auto Coeffs = [](double Q0, double Q1, double Q2, double Q3, double& A, double& B, double& C, double& D) {
      A = -0.5 * Q0 + 1.5 * Q1 - 1.5 * Q2 + 0.5 * Q3;
      B = 1.0 * Q0 - 2.5 * Q1 + 2.0 * Q2 - 0.5 * Q3;
      C = -0.5 * Q0 + 0.0 * Q1 + 0.5 * Q2 + 0.0 * Q3;
      D = 0.0 * Q0 + 1.0 * Q1 + 0.0 * Q2 + 0.0 * Q3;
    };
    double AX, BX, CX, DX, AY, BY, CY, DY;
    Coeffs(P0.X, P1.X, P2.X, P3.X, AX, BX, CX, DX);
    Coeffs(P0.Y, P1.Y, P2.Y, P3.Y, AY, BY, CY, DY);
    double X = DX, Y = DY;
    double DX1 = H3 * AX + H2 * BX + H1 * CX, D2X = 6 * H3 * AX + 2 * H2 * BX, D3X = 6 * H3 * AX;
    double DY1 = H3 * AY + H2 * BY + H1 * CY, D2Y = 6 * H3 * AY + 2 * H2 * BY, D3Y = 6 * H3 * AY;
    Put(X, Y);
    for (int32_t I = 0; I < 1000; ++I) {
      // Each difference is added before it is itself advanced, so the order within X and within Y
      // must stay as it is.
      X += DX1;
      Y += DY1;
      DY1 += D2Y;
      D2Y += D3Y;
      DX1 += D2X;
      D2X += D3X;
      Put(X, Y);
    }
  }
  // Outside the control points the table is flat: for "Cove - Deep" entry 0 becomes 63 and the
  // entries from 192 on become 255.
  for (int32_t I = 0; I < 256; ++I) {
    if (I < First.X) Table[I] = uint8_t(First.Y);
    if (I >= Last.X) Table[I] = uint8_t(Last.Y);
  }
  // Several samples can round to the same entry, so the control points are written last to hold
  // exactly; "Cone" ends with Table[128] = 255.
  for (const TCurvePoint& Q : P) Table[Q.X] = uint8_t(Q.Y);
}

void TCurvesData::LoadPreset(int32_t Index) {
  PresetIndex = Index;
  if (Index < 0 || Index >= CurvePresetCount) {
    PresetIndex = -1;
    return;
  }
  RefPtr<TStringStream> S = New<TStringStream>(CurvePresetStream(Index));
  const int32_t L = S->ReadLongInt();
  // Skips the name, so that LoadFromStream starts at the point count. That call leaves PresetIndex
  // as set above.
  if (L >= 0 && L <= 999999) S->SetPosition(S->GetPosition() + L);
  LoadFromStream(S.Get());
}

}  // namespace app
