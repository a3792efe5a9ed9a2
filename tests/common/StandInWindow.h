// The main window as the portable side can load it: the real payload component in its field, every
// other declared component (and the window itself) a stand-in that takes any property. The layout's
// host tests, the fuzzer and the payload benchmark load the real layout through it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Classes.h"
#include "LayoutFormat.h"
#include "MainWindowFields.h"
#include "uBinaryData.h"

namespace standin {

// Stands in for the window and its controls, which live on the Windows side.
class TAnything : public TComponent {
 public:
  using TComponent::TComponent;
  bool SetPublishedProperty(const std::string&, const TLayoutValue&, TLayoutContext&) override {
    return true;
  }
};

class TWindow : public TAnything {
 public:
  TWindow() : TAnything(nullptr) {}
  TBinaryData* bnrydtPatch = nullptr;
};

// Every event the layout names is found, and does nothing.
class TNoMethods : public TLayoutContext {
 public:
  TNotifyEvent FindMethod(const std::string&) override {
    return [](TObject*) {};
  }
};

// The main window's own fields, each created as a stand-in but for the payload component.
inline std::vector<TFieldEntry> MainWindowFields() {
  std::vector<TFieldEntry> fields;
  for (const TMainWindowField& f : kMainWindowFields) {
    if (std::strcmp(f.ClassName, "TBinaryData") == 0) {
      fields.push_back({f.Field, f.ClassName,
                        [](TComponent& root) -> TComponent* { return new TBinaryData(&root); },
                        [](TComponent& root, TComponent* c) {
                          static_cast<TWindow&>(root).bnrydtPatch = static_cast<TBinaryData*>(c);
                        }});
    } else {
      fields.push_back({f.Field, f.ClassName,
                        [](TComponent& root) -> TComponent* { return new TAnything(&root); },
                        [](TComponent&, TComponent*) {}});
    }
  }
  return fields;
}

}  // namespace standin
