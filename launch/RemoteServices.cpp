#include "launch/RemoteServices.h"

ReskoHotUpdate::RemoteServices::RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
    : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}

std::string ReskoHotUpdate::RemoteServices::GetRemoteMainURL(const std::string& fileName) {
  return _defaultHostServer + "/" + fileName;
}

std::string ReskoHotUpdate::RemoteServices::GetRemoteFallbackURL(const std::string& fileName) {
  return _fallbackHostServer + "/" + fileName;
}
