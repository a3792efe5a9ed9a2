/*
 * Turns the exception being handled into a text and passes it to one handler shared by the whole
 * program, or to a plain message box while none is installed.
 */
#include "win/ErrorBoundary.h"

#include <windows.h>

#include <new>

#include "LibTexts.h"
#include "SysUtils.h"

namespace {

TBoundaryHandler boundaryHandler = nullptr;

}  // namespace

std::string CurrentExceptionMessage() {
  try {
    // Rethrows the current exception so that the clauses below can sort it by type; with no
    // exception being handled, this would terminate the program.
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return libtexts::kOutOfMemory;
  } catch (...) {
    return libtexts::kUnexpectedError;
  }
}

void ShowFatalError(const std::string& message) {
  ::MessageBoxA(nullptr, message.c_str(), libtexts::kApplicationErrorCaption, MB_OK | MB_ICONERROR);
}

TBoundaryHandler SetBoundaryHandler(TBoundaryHandler handler) {
  const TBoundaryHandler before = boundaryHandler;
  boundaryHandler = handler;
  return before;
}

void HandleAtBoundary() noexcept {
  try {
    const std::string message = CurrentExceptionMessage();
    if (boundaryHandler != nullptr) {
      boundaryHandler(message);
    } else {
      const std::string text = ErrorBoxText(message);
      ::MessageBoxA(nullptr, text.c_str(), "", MB_OK | MB_ICONERROR);
    }
  } catch (...) {
    // Not even the box could be shown (no memory for its text); the loop goes on regardless.
  }
}
