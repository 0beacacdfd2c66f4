// Shared pieces of the soundtrack tests: the slides of their shows, show sources over projects
// from builder text, composite descriptions read back into a short readable form, and a log that keeps its
// lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvLog.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxLog.h"
#include "media/kvCompositeClasses.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorSource2.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/ProjectBuilder.h"

namespace app::player_test {

// The slides of a soundtrack test show, 10000 ms each: the times section, then each slide's
// section with its effect and, where Comments[I] > 0, a voice comment "<Prefix><I + 1>.wav"
// of that length.
inline void AddCommentedSlides(testsupport::TProjectBuilder& B, const std::vector<int32_t>& Comments,
                               const std::u16string& Prefix) {
  B.Section(u"Times").Key(u"opt_slidescount", static_cast<int64_t>(Comments.size()));
  for (size_t I = 0; I < Comments.size(); ++I) B.Key(u"opt_synchpos" + IntToStr(int32_t(I + 1)), int64_t(10000 * (I + 1)));
  for (size_t I = 0; I < Comments.size(); ++I) {
    B.Section(u"Slide" + IntToStr(int32_t(I + 1)));
    B.Object(u"TheEffect", u"AnEffect").Key(u"ref", u"quick").EndObject();
    if (Comments[I] > 0) {
      B.Object(u"Music", u"Music").Object(u"C", u"TSoundComment");
      B.Key(u"FileName", Prefix + IntToStr(int32_t(I + 1)) + u".wav").Key(u"Duration", Comments[I]);
      B.EndObject().EndObject();
    }
  }
}

inline RefPtr<TQorSource> SourceOf(const testsupport::TProjectBuilder& B) {
  RefPtr<TQorSource> S = New<TQorSource>(CreateDiskFileAccessor(), show_test::ReadProject(B));
  S->DeterministicTransitions = true;
  return S;
}

// "file@timeline+begin/duration" per item, "R" for a reversed one, then each point set as
// "{time:volume ...}"; items separated by " | ", the whole behind "len=duration: ". A text
// the reader refuses gives "unreadable".
inline std::string Describe(const std::u16string& Text) {
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  if (!P->LoadFromText(Text)) return "unreadable";
  std::string S = "len=" + std::to_string(P->Duration) + ":";
  for (int32_t I = 0; I < P->GetCount(); ++I) {
    TCompositeItem* C = P->GetItem(I);
    S += I == 0 ? " " : " | ";
    S += UnicodeToUtf8(C->FileName) + "@" + std::to_string(C->TimeLine) + "+" + std::to_string(C->BeginTime) + "/" +
         std::to_string(C->Duration);
    if (C->Reverse) S += "R";
    for (int32_t J = 0; J < C->VolumeParams->GetCount(); ++J) {
      TVolumeParams* V = C->VolumeParams->Get(J);
      S += " {";
      for (int32_t K = 0; K < V->GetCount(); ++K)
        S += (K ? " " : "") + std::to_string(V->GetPoint(K)->Time) + ":" + std::to_string(V->GetPoint(K)->Volume);
      S += "}";
    }
  }
  return S;
}

// Installs itself as the program-wide log for its life and keeps every line.
class TCaptureLog : public TLog {
public:
  std::vector<std::u16string> Lines;
  void WriteText(const std::u16string& Text) override { Lines.push_back(Text); }
  bool Has(std::u16string_view Part) const {
    for (const std::u16string& L : Lines)
      if (L.find(Part) != std::u16string::npos) return true;
    return false;
  }
};

class TLogCapture {
public:
  TLogCapture() : FSaved(GetGlobalLog()) {
    Log = New<TCaptureLog>();
    SetGlobalLog(Log);
  }
  ~TLogCapture() { SetGlobalLog(FSaved); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;
  RefPtr<TCaptureLog> Log;

private:
  RefPtr<TLog> FSaved;
};

}  // namespace app::player_test
