"""A window manager's close of a window, as its pagers and taskbars ask for
it (xdotool's windowclose destroys the window instead).

Usage: x11.py close WINDOW
"""
import ctypes
import sys

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):  # XEvent is 24 longs
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]


display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
command, arg = sys.argv[1], sys.argv[2]
if command == "close":
    event = Event()
    m = event.message
    m.type = 33  # ClientMessage
    m.window = int(arg, 0)
    m.message_type = x.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
    m.format = 32
    m.data[1] = 2  # a pager's request
    # SubstructureNotify | SubstructureRedirect
    x.XSendEvent(display, x.XDefaultRootWindow(display), 0, (1 << 19) | (1 << 20), ctypes.byref(event))
else:
    sys.exit("unknown command " + command)
x.XCloseDisplay(display)
