// The archive stream provider handed to the ZIP reader.
#pragma once

#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

class TFileUnzipper : public TRefObject {
  using inherited = TRefObject;

public:
  TStream* Stream = nullptr;  // set by the owner, not owned

  // Stream with one more reference when set; else the file Name opened for reading with read
  // sharing (a failed open raises).
  RefPtr<TStream> OpenArchive(const std::u16string& Name);
};

}  // namespace app
