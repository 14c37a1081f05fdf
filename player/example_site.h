#pragma once
// The bundled example game, published and served in-process, for `bootshell run`
// without --cdn and --package.
#include <memory>
#include <string>

#include "player/serve/content_tree_server.h"

namespace bs::player {

class ExampleSite {
public:
    // Serves a folder of this run's own under siteFolder on a free loopback port and
    // publishes the example there for that address, with its package copies beside it.
    // The configuration names the port, so two runs at once each need their own tree;
    // it is removed when the site goes. Raises bs::Error when it cannot.
    ExampleSite(const std::string& exampleFolder, const std::string& siteFolder);
    ~ExampleSite();
    ExampleSite(const ExampleSite&) = delete;
    ExampleSite& operator=(const ExampleSite&) = delete;

    // The host's path message: the server's address, ending in "/".
    std::string BaseUrl() const { return server_->BaseUrl(); }
    const std::string& PackageFolder() const { return packageFolder_; }

    // Where the build keeps the example's sources and its published site.
    static std::string DefaultExampleFolder();
    static std::string DefaultSiteFolder();

private:
    std::string runFolder_;
    std::string packageFolder_;
    std::unique_ptr<serve::ContentTreeServer> server_;
};

}  // namespace bs::player
