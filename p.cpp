#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <cstdio>
#include <unistd.h>
int main() {
    Display* d = XOpenDisplay(nullptr);
    Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
    XMapWindow(d, probe);
    XSync(d, False);
    Atom wm_state = XInternAtom(d, "WM_STATE", False);
    for (int i = 0; i < 40; ++i) {
        Atom actual = 0; int format = 0; unsigned long count = 0, after = 0; unsigned char* data = nullptr;
        int rc = XGetWindowProperty(d, probe, wm_state, 0, 1, False, wm_state, &actual, &format, &count, &after, &data);
        printf("%d rc=%d actual=%lu count=%lu\n", i, rc, actual, count);
        if (data) XFree(data);
        if (count) break;
        usleep(50000);
    }
}
