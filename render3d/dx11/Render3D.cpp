// Start-up of the renderer on Windows: the device model, then the Direct3D 11 back end, which
// installs itself as the engine of the process; last the Direct3D drawer of forms, whose factory
// goes in front of the GDI one.
#include "render3d/Render3D.h"

#include "render3d/Dev3DCore.h"
#include "render3d/dx11/DX11Buffers.h"
#include "render3d/dx11/DX11Classes.h"
#include "render3d/dx11/DX11Engine.h"
#include "render3d/dx11/DX11Shader.h"
#include "render3d/dx11/DX11Textures.h"
#include "render3d/kvDev3DDrawer.h"
#include "winapp/win/winDrawForm.h"

namespace app {

constinit TDirect3DWithdrawnHook Direct3DWithdrawnHook = nullptr;

void Initialize_render3d() {
  Initialize_Dev3DCore();
  Initialize_DX11Classes();
  Initialize_DX11Buffers();
  Initialize_DX11Shader();
  Initialize_DX11Textures();
  Initialize_DX11Engine();
  Initialize_winDrawForm();
  Initialize_kvDev3DDrawer();
}

void PrepareGraphicsDevice() {
  if (auto* E = dynamic_cast<TDX11Engine*>(Global3DEngine())) E->PrepareDevice();
}

}  // namespace app
