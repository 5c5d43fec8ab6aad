// The services offered to the game logic: one binding a class, each in its own file, installed into the
// interpreter's state as a library. Install() before the game logic is loaded (the launcher does it at
// start-up). In the game logic, statics read ClassName.member; a component service is reached through
// ClassName.Instance and its operations are called with a colon (ResMgr.Instance:IsLoaded(path)).
#pragma once

struct lua_State;

class Bindings {
 public:
  // Adds every binding below to the interpreter; again: no change.
  static void Install();
};

void BindResMgr(lua_State* L);
void BindSoundMgr(lua_State* L);
void BindTimeMgr(lua_State* L);
void BindFileHelp(lua_State* L);
void BindDataUtils(lua_State* L);
void BindStrExt(lua_State* L);
void BindStringBuilderExtensions(lua_State* L);
void BindD(lua_State* L);
void BindDebugManager(lua_State* L);
void BindUIUpdate(lua_State* L);
void BindGameLanch(lua_State* L);
void BindDllLoad(lua_State* L);
void BindReskoHotUpdate(lua_State* L);
void BindAOTConst(lua_State* L);
void BindSDKUtils(lua_State* L);
void BindMyGloader(lua_State* L);
