// Loads the module beside this executable, builds the tree and prints it with the view in front.
#include <cstdio>

#include "platform/vcl/application.h"
#include "platform/vcl/tree_view.h"
#include "tests/module/shell/module_host.h"

int main() {
    LoadedModule module(ExtractFileDir(ExeFileName()) + "/qvZizivezidero.so");
    if (!module.AsCompForm) return std::fprintf(stderr, "cannot load the module: %s\n", module.error.c_str()), 1;
    WideString title("qvtesthost");
    int32_t result = -1;
    TForm* form = module.AsCompForm(title.Get(), 0, &result);
    HostWindowOf(form)->BuildTree();
    std::printf("window \"%s\" (result %d)\n", form->Caption().c_str(), result);
    auto* tree = dynamic_cast<TTreeView*>(form->FindComponent("TreeView1"));
    for (const auto& item : tree->Paint())
        std::printf("%*s[%d] %s%s\n", 2 + 2 * item.Level, "", item.Image, item.Node->Text().c_str(), item.Selected ? "  *" : "");
    auto* client = dynamic_cast<TWinControl*>(form->FindComponent("PanelClient"));
    std::printf("view in front: %s\n", client->ControlCount() ? client->Controls(client->ControlCount() - 1)->ClassName().c_str() : "(none)");
    Application().DestroyComponents();   // the windows go before the module's code does
    FreeLib(module.lib);
}
