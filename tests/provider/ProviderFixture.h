/*
 * Gives a test its own temporary root folder with a container folder inside it, and points the
 * shared app group at that container while the test runs. SetUp creates both and installs the
 * override; TearDown lifts the override before deleting the tree. Tests put state files and
 * pictures into the container with the write overloads, and root has room beside it for files that
 * must lie outside.
 */
#pragma once

#include "platform/foundation/FileManager.h"
#include "shared/WidgetShared.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A 3 × 2 RGB PNG, small enough to write out by hand.
inline const std::vector<std::uint8_t> tinyPNG = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12,
    0x16, 0xF1, 0x4D, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x38,
    0x91, 0x62, 0x04, 0x41, 0x0C, 0x70, 0x16, 0x00, 0x55, 0xA0, 0x08, 0x35, 0x46, 0xDA, 0x65,
    0x96, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

// A temporary folder holding a container, with the app group pointed at it for the
// test and restored afterwards.
class ProviderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-provider-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and root is set from the string only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        container = root / "container";
        std::filesystem::create_directory(container);
        useContainer(container);
    }
    void TearDown() override {
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, std::nullopt);
        std::filesystem::remove_all(root);
    }

    static void useContainer(const std::filesystem::path& folder) {
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup,
                                                        URL::fileURL(folder.string()));
    }
    static void write(const std::filesystem::path& path, const std::string& text) {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the next call reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path root;
    std::filesystem::path container;
};
