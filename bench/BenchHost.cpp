#include "bench/BenchHost.h"

#include "extension/ExtensionMain.h"
#include "platform/foundation/FileManager.h"
#include "shared/WidgetShared.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

BenchHost::BenchHost(const std::string& program) : m_program(program) {
    std::string pattern = (std::filesystem::temp_directory_path() / (program + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) m_root = pattern;
}

BenchHost::~BenchHost() {
    if (m_host) m_host->stop();
    m_host.reset();
    std::error_code ignored;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
}

std::string BenchHost::folder(const std::string& name) const {
    const std::string path = m_root + "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    ::chmod(path.c_str(), 0700);
    return path;
}

WidgetHost* BenchHost::start(const std::string& container) {
    if (m_root.empty()) {
        std::fprintf(stderr, "%s: cannot make a temporary folder\n", m_program.c_str());
        return nullptr;
    }
    FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, URL::fileURL(container));
    WidgetHost::Options options;
    options.entry = &extensionMain;
    options.runtimeDirectory = folder("runtime");
    auto started = WidgetHost::start(std::move(options));
    if (!started) {
        std::fprintf(stderr, "%s: %s\n", m_program.c_str(), started.error().message.c_str());
        return nullptr;
    }
    m_host = std::move(*started);
    m_host->waitUntilIdle();
    return m_host.get();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
