// Start-up of the foundation library. Order: locks (with the library search order) and the
// threads module (COM on the main thread), the object root, base utilities, then the clock;
// modules added later follow in their start-up order.
#include "foundation/Foundation.h"

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/DateUtils.h"
#include "foundation/kvBitUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "foundation/SysInfo.h"
#include "foundation/SysObj.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxFileUtilsEx.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvTempManager.h"
#include "foundation/kvTextScanner2.h"
#include "foundation/kvVirtFileResSys.h"
#include "foundation/kxLog.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxLoadCallBack.h"
#include "foundation/kxStringUtils.h"
#include "foundation/xmlEntity.h"
#include "foundation/kxThreads2.h"
#include "foundation/kvCalcUtils.h"
#include "foundation/kvLocal.h"

namespace app {

void Initialize_foundation() {
  Randomize();
  Initialize_SysLock();
  Initialize_kxThreads2();  // COM on the main thread; remembers the main thread
  Initialize_SysObj();
  Initialize_BaseUtils();
  Initialize_SysInfo();        // version facts
  Initialize_kxStringUtils();  // case tables and folding pages
  Initialize_xmlEntity();
  Initialize_Clock();
  Initialize_DateUtils();
  Initialize_kvStringUtils();
  Initialize_kvBitUtils();
  Initialize_kxFileUtils();  // file-system API object, program name and folder
  Initialize_kxFileUtilsEx();  // shell allocator for the known folders
  Initialize_kvFileUtils();    // registered path macros
  Initialize_kvMonitors();
  Initialize_kxLoadCallBack();
  Initialize_kxFileStream();  // file hooks of the stream module
  Initialize_kvTempManager();
  Initialize_kvVirtFileResSys();
  Initialize_kvTextScanner2();  // the scanner factory hook
  Initialize_kxLog();
  Initialize_kvCalcUtils();  // the function registry's lock
  Initialize_kvLocal();
}

}  // namespace app
