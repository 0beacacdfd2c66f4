// "styles.txt" beside the program: any document gives stores of both schemes whose every section,
// state, colour role and icon resolves and draws without fault (and without endless role chains).
#include <string>

#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "controls/kvFrameControlStyles.h"
#include "controls/kvVectorIcons.h"
#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "imaging/kvImage.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

// Bounds that keep one input quick: the sizes of small controls and a share of the document.
constexpr int32_t MaxBlocks = 32;

// Walks a finished store twice: first the colour section's keys, then every section of the sheet
// up to the block budget. Icons are fetched by name and drawn; any other section is treated as a
// style item whose states are looked up, rendered and hit-tested.
void Exercise(TStylesStore* S) {
  Check(S->ColorSection && S->DefaultSection && S->DefaultDef, "a store without its sections");
  // The fallback colour only has to be something; the call is made for the walk along a key's
  // references, which must end even for keys that point at each other.
  for (int32_t I = 0; I < S->ColorSection->Count; ++I)
    if (TIniItem* K = S->ColorSection->GetItem(I)) (void)S->GetNamedColor(K->GetName(), 0x11223344u);
  // Different horizontal and vertical DPI values, so the two axes have to be scaled independently.
  RefPtr<TControlStyles> C = New<TControlStyles>(S, 96.0f, 144.0f);
  Check(C->DefState && C->DefState->Generator, "the controls' styles lack their states");
  int32_t Blocks = 0;
  // Blocks is one budget for the whole document, shared by icons and states: 20 icons leave room
  // for 12 states in later sections.
  for (int32_t I = 0; I < S->Ini->Count && Blocks < MaxBlocks; ++I) {
    auto* Section = dynamic_cast<TIniSection*>(S->Ini->GetItem(I));
    if (!Section) continue;
    const std::u16string Name = Section->GetName();
    if (Name == u"icons") {
      // The counter advances after both angles of an icon, so one icon costs one block.
      for (TIniObject* O = Section->FirstObject(); O && Blocks < MaxBlocks; O = Section->NextObject(O), ++Blocks)
        for (int32_t Angle : {0, -90})
          if (RefPtr<TImage> Icon = S->GetIcon(O->GetName(), 16, 12, 0xFF000000u, Angle))
            Check(Icon->GetBitmap() != nullptr, "an icon without a bitmap");
      continue;
    }
    TStyleItem* Item = S->GetStyleItem(Name);
    for (int32_t J = 0; J < Section->Count && Blocks < MaxBlocks; ++J, ++Blocks) {
      TIniItem* It = Section->GetItem(J);
      if (!It || It->Name.IsEmpty()) continue;
      for (float Scale : {0.0f, 1.0f, 1.25f}) {
        TStyleState* St = Item->GetState(It->GetName(), Scale);
        Check(St != nullptr && St->Obj != nullptr, "a state lookup came back empty");
        // Scales 0 and 1 check the lookup only. The view is made at 1.25, and the hits at (0, 0)
        // and (6, 4) are its corner and the middle of 13 x 9.
        if (Scale != 1.25f) continue;  // one picture per state: the painter has its own target
        RefPtr<TStageView> V = St->GetView(13, 9);
        (void)V->HitTest(0, 0);
        (void)V->HitTest(6, 4);
      }
    }
  }
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_controls();
}

// The small sheets aim at reference handling and number limits: a=b with b=a is a two-step ring,
// self=self a one-step ring, and sizes such as 1e-30 or 1e30 test the scaling of icons.
std::vector<TSeed> Seeds() {
  return {
      {"builtin.txt", BytesOf(BuiltInStyleSheet())},
      {"rings.txt", BytesOf("[lightcolors]\r\na=b\r\nb=a\r\nself=self\r\n[darkcolors]\r\nmin=#000000\r\nx=x\r\n"
                            "[default]\r\nobject def\r\ncolor=a\r\nfone=self\r\nframe=1.5\r\nround=4\r\nend\r\n")},
      {"aliases.txt", BytesOf("[btn]\r\nhot=btn.def\r\npress=default.def\r\nodd=.\r\nobject def\r\ntyp=9patch\r\n"
                              "%idx=7\r\n%idx0=0\r\nend\r\n[light_btn]\r\nobject def\r\nfone=#FF0000,128\r\nend\r\n")},
      {"icons.txt", BytesOf("[icons]\r\nobject A: vi\r\nsize=1e-30,1\r\nobject l: vl\r\npath=M0,0 L1,1 L0,1\r\nend\r\nend\r\n"
                            "object B: vi\r\nsize=3,3\r\ncolor=max\r\nobject l: vl\r\npath=m0,0 c1,1 2,2 3,0 s1,1 0,1\r\n"
                            "pos=1e30,0\r\nscale=-1,2\r\ncolor=selfone\r\nend\r\nend\r\n")},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  for (const char16_t* Scheme : {u"lightcolors", u"darkcolors"}) {
    // Each scheme gets its own stream and store, so nothing read for the light one carries over to
    // the dark one.
    RefPtr<TStringStream> S = New<TStringStream>(std::string(reinterpret_cast<const char*>(Data), Size));
    RefPtr<TStylesStore> Store = New<TStylesStore>(S.Get(), Scheme);
    Exercise(Store.Get());
  }
}

}  // namespace app::fuzz
