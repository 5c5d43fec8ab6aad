#include "launch/GameLanch.h"

#include "core/FileHelp.h"
#include "platform/engine/Engine.h"

namespace {

std::string GrayVersionPath() {
  return platform::engine::Engine::Current().App().persistentDataPath.string() + "/gray.txt";
}

}  // namespace

std::string GameLanch::GetGrayVersion() {
  // An unreadable file is one error line from the Safe read and counts as no gray version.
  auto text = FileHelp::SafeReadAllText(GrayVersionPath());
  if (!text || text->empty()) return "0";
  return *text;
}

void GameLanch::WriteGrayVersionTxt(const std::string& version) {
  (void)FileHelp::SafeWriteAllText(GrayVersionPath(), version);
}
