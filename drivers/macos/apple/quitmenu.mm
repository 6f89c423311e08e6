// Apple only: the menu bar's application menu with its one item, Quit
// (Cmd-Q), which ends the program as its close button does: the item's
// action reaches the driver's delegate, which ends it from the pump.
#include "../macos.h"

void vxm_installQuit(id target, SEL action)
{
    NSMenu* bar = [[NSMenu alloc] init];
    NSMenuItem* appItem = [[NSMenuItem alloc] init];
    [bar addItem:appItem];
    NSMenu* appMenu = [[NSMenu alloc] init];
    NSString* name = [[NSProcessInfo processInfo] processName];
    NSMenuItem* quit = [[NSMenuItem alloc] initWithTitle:[@"Quit " stringByAppendingString:name]
                                                  action:action
                                           keyEquivalent:@"q"];
    [quit setTarget:target];
    [appMenu addItem:quit];
    [appItem setSubmenu:appMenu];
    [NSApp setMainMenu:bar];
    [quit release];
    [appMenu release];
    [appItem release];
    [bar release];
}
