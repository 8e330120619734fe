// The backend the unit tests link instead of a window system: windows that only remember what
// was asked of them, and a message loop with nothing to handle.
#include <string>
#include <vector>

#include "backend.h"
#include "test_backend.h"

namespace {

class TestWindow final : public WindowPeer {
public:
    void Show() override { ++TestBackendLog().shows; }
    void Invalidate(const TRect& area) override { TestBackendLog().invalidated.push_back(area); }
};

class TestBackend final : public PlatformBackend {
public:
    std::unique_ptr<WindowPeer> CreateFormWindow(TForm&) override { return std::make_unique<TestWindow>(); }
    void HandleMessage() override {}
    void ProcessMessages() override {}
    void ShowError(const std::string& message) override { TestBackendLog().errors.push_back(message); }
};

}  // namespace

TestBackendRecord& TestBackendLog() {
    static TestBackendRecord record;
    return record;
}

std::unique_ptr<PlatformBackend> CreatePlatformBackend(std::span<const char* const>) { return std::make_unique<TestBackend>(); }

void ShowFatalError(const std::string& message) { TestBackendLog().fatalErrors.push_back(message); }
