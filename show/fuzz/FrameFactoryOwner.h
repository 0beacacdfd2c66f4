// What the fuzz targets that produce slides with clips share: the owner a slide's clip objects
// ask for their video frame factory, as the engine's slide host answers them.
#pragma once

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "media/kvVideoFrameExtractor.h"
#include "show/objects/kvQorSlideHost.h"

namespace app::fuzz {

// Gives slides a frame factory, as the engine's slide host does; the owner makes the factory.
struct TFrameFactoryOwner {
  RefPtr<TVideoFrameFactory> Factory;
  void* Give(TQorSlideHost*) { return Factory.Get(); }
  TQorSlideHost::TOwnerCallback Callback() { return BindMethod<&TFrameFactoryOwner::Give>(this); }
};

}  // namespace app::fuzz
