// The addresses of the files of "DefaultPackage" on the resource server: each root, "/" and the file name,
// joined as they are (a root that ends in "/" gives two slashes; an empty root gives "/" and the name).
#pragma once
#include <string>

#include "launch/ReskoHotUpdate.h"
#include "platform/assets/Services.h"

class ReskoHotUpdate::RemoteServices : public platform::assets::IRemoteServices {
 public:
  RemoteServices(std::string defaultHostServer, std::string fallbackHostServer);

  std::string GetRemoteMainURL(const std::string& fileName) override;
  std::string GetRemoteFallbackURL(const std::string& fileName) override;

 private:
  const std::string _defaultHostServer;
  const std::string _fallbackHostServer;
};
