// Build tool: draws the program's icon (a white "play" triangle on a blue rounded square) and
// writes it as an .ico file with 16, 24, 32, 48, 64 and 256 pixel images (32-bit with alpha), so
// that no picture file has to be kept in the repository.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

void Put16(TBytes& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
void Put32(TBytes& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}

// Inside the rounded square of side 1 (corner radius R), in unit coordinates.
bool InSquare(double X, double Y) {
  const double R = 0.22, M = 0.03;
  const double Lo = M + R, Hi = 1 - M - R;
  const double CX = std::clamp(X, Lo, Hi), CY = std::clamp(Y, Lo, Hi);
  return (X - CX) * (X - CX) + (Y - CY) * (Y - CY) <= R * R && X >= M && X <= 1 - M && Y >= M && Y <= 1 - M;
}

// Inside the triangle pointing right, centred.
bool InTriangle(double X, double Y) {
  const double L = 0.36, Rt = 0.74, T = 0.27, B = 0.73, Mid = 0.5;
  if (X < L || X > Rt) return false;
  const double Half = (B - T) / 2 * (Rt - X) / (Rt - L);
  return Y >= Mid - Half && Y <= Mid + Half;
}

// BGRA pixels, top row first, premultiplied by nothing (straight alpha).
std::vector<uint8_t> Draw(int32_t Size) {
  std::vector<uint8_t> P(size_t(Size) * Size * 4, 0);
  constexpr int32_t Sub = 4;
  for (int32_t Y = 0; Y < Size; ++Y)
    for (int32_t X = 0; X < Size; ++X) {
      int32_t Square = 0, Play = 0;
      for (int32_t SY = 0; SY < Sub; ++SY)
        for (int32_t SX = 0; SX < Sub; ++SX) {
          const double U = (X + (SX + 0.5) / Sub) / Size, V = (Y + (SY + 0.5) / Sub) / Size;
          if (InSquare(U, V)) {
            ++Square;
            if (InTriangle(U, V)) ++Play;
          }
        }
      if (Square == 0) continue;
      const double V = (Y + 0.5) / Size;  // a blue that lightens upwards
      const double Blue[3] = {200 - 60 * V, 110 - 50 * V, 40 - 20 * V};  // B, G, R
      const double W = double(Play) / Square;
      uint8_t* Px = &P[(size_t(Y) * Size + X) * 4];
      for (int32_t C = 0; C < 3; ++C) Px[C] = uint8_t(std::lround(Blue[C] * (1 - W) + 255 * W));
      Px[3] = uint8_t(std::lround(255.0 * Square / (Sub * Sub)));
    }
  return P;
}

// A BITMAPINFOHEADER image of the icon: colour rows bottom-up, then an empty AND mask.
TBytes IconImage(int32_t Size) {
  TBytes B;
  Put32(B, 40);
  Put32(B, uint32_t(Size));
  Put32(B, uint32_t(Size * 2));
  Put16(B, 1);
  Put16(B, 32);
  for (int32_t I = 0; I < 6; ++I) Put32(B, 0);
  const std::vector<uint8_t> P = Draw(Size);
  for (int32_t Y = Size - 1; Y >= 0; --Y) B.insert(B.end(), P.begin() + size_t(Y) * Size * 4, P.begin() + size_t(Y + 1) * Size * 4);
  const size_t MaskRow = size_t((Size + 31) / 32) * 4;
  B.insert(B.end(), MaskRow * size_t(Size), 0);
  return B;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeIcon OUTPUT.ico\n");
    return 2;
  }
  const int32_t Sizes[] = {16, 24, 32, 48, 64, 256};
  std::vector<TBytes> Images;
  for (int32_t S : Sizes) Images.push_back(IconImage(S));
  TBytes Out;
  Put16(Out, 0);
  Put16(Out, 1);
  Put16(Out, uint32_t(Images.size()));
  uint32_t Offset = 6 + 16 * uint32_t(Images.size());
  for (size_t I = 0; I < Images.size(); ++I) {
    Out.push_back(uint8_t(Sizes[I] & 0xFF));  // 256 is written as 0
    Out.push_back(uint8_t(Sizes[I] & 0xFF));
    Out.push_back(0);
    Out.push_back(0);
    Put16(Out, 1);
    Put16(Out, 32);
    Put32(Out, uint32_t(Images[I].size()));
    Put32(Out, Offset);
    Offset += uint32_t(Images[I].size());
  }
  for (const TBytes& Image : Images) Out.insert(Out.end(), Image.begin(), Image.end());
  FILE* F = std::fopen(argv[1], "wb");
  if (!F) return 1;
  const bool Ok = std::fwrite(Out.data(), 1, Out.size(), F) == Out.size();
  return std::fclose(F) == 0 && Ok ? 0 : 1;
}
