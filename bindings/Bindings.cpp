#include "bindings/Bindings.h"

#include "platform/interpreter/Interpreter.h"

void Bindings::Install() {
  using platform::interpreter::Interpreter;
  Interpreter::AddLibrary("ResMgr", BindResMgr);
  Interpreter::AddLibrary("SoundMgr", BindSoundMgr);
  Interpreter::AddLibrary("TimeMgr", BindTimeMgr);
  Interpreter::AddLibrary("FileHelp", BindFileHelp);
  Interpreter::AddLibrary("DataUtils", BindDataUtils);
  Interpreter::AddLibrary("StrExt", BindStrExt);
  Interpreter::AddLibrary("StringBuilderExtensions", BindStringBuilderExtensions);
  Interpreter::AddLibrary("D", BindD);
  Interpreter::AddLibrary("DebugManager", BindDebugManager);
  Interpreter::AddLibrary("UIUpdate", BindUIUpdate);
  Interpreter::AddLibrary("GameLanch", BindGameLanch);
  Interpreter::AddLibrary("DllLoad", BindDllLoad);
  Interpreter::AddLibrary("ReskoHotUpdate", BindReskoHotUpdate);
  Interpreter::AddLibrary("AOTConst", BindAOTConst);
  Interpreter::AddLibrary("SDKUtils", BindSDKUtils);
  Interpreter::AddLibrary("MyGloader", BindMyGloader);
}
