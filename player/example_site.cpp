#include "player/example_site.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "player/publish/publish.h"

namespace bs::player {

ExampleSite::ExampleSite(const std::string& exampleFolder, const std::string& siteFolder)
    : runFolder_(siteFolder + "/run-" + std::to_string(::getpid())), packageFolder_(runFolder_ + "/package") {
    const std::string content = runFolder_ + "/content";
    std::filesystem::create_directories(content);
    // The address is known only once the port is bound, and the configuration names it
    // (the logo and the animation bundle are addressed absolutely), so serving comes first.
    server_ = std::make_unique<serve::ContentTreeServer>(content);
    publish::PublishOptions options;
    options.sourceFolder = exampleFolder;
    options.outputFolder = content;
    options.packageFolder = packageFolder_;
    options.cdn = server_->BaseUrl();
    publish::Publish(options);
}

ExampleSite::~ExampleSite() {
    server_.reset();  // stop serving before the tree goes
    std::error_code ignored;
    std::filesystem::remove_all(runFolder_, ignored);
}

std::string ExampleSite::DefaultExampleFolder() { return BS_EXAMPLE_FOLDER; }
std::string ExampleSite::DefaultSiteFolder() { return BS_EXAMPLE_SITE_FOLDER; }

}  // namespace bs::player
