"""The X screen as a user sees it, for tests and benchmarks that must not drive
the page: pixels of the root window, and closing a program's window the way a
window manager's close button does (WM_DELETE_WINDOW). Plain libX11 through
ctypes; the display is $DISPLAY unless one is named."""

import ctypes
import ctypes.util

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the colour masks.
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _declare(name, restype, *argtypes):
    fn = getattr(_x11, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


_open = _declare("XOpenDisplay", ctypes.c_void_p, ctypes.c_char_p)
_close = _declare("XCloseDisplay", ctypes.c_int, ctypes.c_void_p)
_root = _declare("XDefaultRootWindow", Window, ctypes.c_void_p)
_get_image = _declare(
    "XGetImage",
    ctypes.POINTER(_XImage),
    ctypes.c_void_p,
    Window,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_uint,
    ctypes.c_uint,
    ctypes.c_ulong,
    ctypes.c_int,
)
_destroy_image = _declare("XDestroyImage", ctypes.c_int, ctypes.POINTER(_XImage))
_intern = _declare("XInternAtom", Atom, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)
_query_tree = _declare(
    "XQueryTree",
    ctypes.c_int,
    ctypes.c_void_p,
    Window,
    ctypes.POINTER(Window),
    ctypes.POINTER(Window),
    ctypes.POINTER(ctypes.POINTER(Window)),
    ctypes.POINTER(ctypes.c_uint),
)
_get_property = _declare(
    "XGetWindowProperty",
    ctypes.c_int,
    ctypes.c_void_p,
    Window,
    Atom,
    ctypes.c_long,
    ctypes.c_long,
    ctypes.c_int,
    Atom,
    ctypes.POINTER(Atom),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p),
)
_free = _declare("XFree", ctypes.c_int, ctypes.c_void_p)
_send_event = _declare(
    "XSendEvent", ctypes.c_int, ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)
)
_flush = _declare("XFlush", ctypes.c_int, ctypes.c_void_p)
_sync = _declare("XSync", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)

# A lost connection (the server ended) must not end the calling program, as
# Xlib's default handlers do: the display is marked lost and every later call
# answers as if the screen were empty.
_IO_ERROR = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_IO_ERROR_EXIT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
_declare("XSetIOErrorHandler", ctypes.c_void_p, _IO_ERROR)
_declare("XSetIOErrorExitHandler", None, ctypes.c_void_p, _IO_ERROR_EXIT, ctypes.c_void_p)
_lost = set()
_quiet_io_error = _IO_ERROR(lambda display: 0)
_on_lost = _IO_ERROR_EXIT(lambda display, _: _lost.add(display))
_x11.XSetIOErrorHandler(_quiet_io_error)
# Windows come and go while they are read (a program starting or ending): a
# request about one that is gone fails, and its call answers as not found,
# instead of Xlib's default of ending the program.
_ERROR = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_declare("XSetErrorHandler", ctypes.c_void_p, _ERROR)
_ignore_error = _ERROR(lambda display, event: 0)
_x11.XSetErrorHandler(_ignore_error)

_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_CLIENT_MESSAGE = 33
_ANY_PROPERTY_TYPE = 0


class Grab:
    """Pixels read at one moment; pixel() takes screen coordinates."""

    def __init__(self, x, y, stride, raw):
        self._x, self._y, self._stride, self._raw = x, y, stride, raw

    def pixel(self, x, y):
        i = (y - self._y) * self._stride + 4 * (x - self._x)
        # Little-endian 0x00RRGGBB: blue, green, red, pad.
        return (self._raw[i + 2], self._raw[i + 1], self._raw[i])


class XScreen:
    def __init__(self, display=None):
        self._d = _open(display.encode() if display else None)
        if not self._d:
            raise RuntimeError("cannot open the X display %r" % (display,))
        _x11.XSetIOErrorExitHandler(self._d, _on_lost, None)
        self._root = _root(self._d)

    @property
    def lost(self):
        return self._d in _lost

    def close(self):
        if self._d:
            _close(self._d)
            _lost.discard(self._d)
            self._d = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def grab(self, x, y, width, height=1):
        """The root window's pixels in a rectangle, or None off the screen."""
        img = None if self.lost else _get_image(self._d, self._root, x, y, width, height, _ALL_PLANES, _ZPIXMAP)
        if not img:
            return None
        try:
            im = img.contents
            if im.bits_per_pixel != 32 or im.red_mask != 0xFF0000 or im.blue_mask != 0xFF:
                raise RuntimeError("unexpected screen format: %d bits per pixel" % im.bits_per_pixel)
            return Grab(x, y, im.bytes_per_line, ctypes.string_at(im.data, im.bytes_per_line * im.height))
        finally:
            _destroy_image(img)

    def pixel(self, x, y):
        grab = self.grab(x, y, 1)
        return grab.pixel(x, y) if grab else None

    def _atom(self, name):
        return _intern(self._d, name.encode(), 0)

    def _cardinal(self, window, name):
        kind, fmt, count, after = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        ok = _get_property(
            self._d,
            window,
            self._atom(name),
            0,
            1,
            0,
            _ANY_PROPERTY_TYPE,
            ctypes.byref(kind),
            ctypes.byref(fmt),
            ctypes.byref(count),
            ctypes.byref(after),
            ctypes.byref(data),
        )
        try:
            if ok != 0 or not data.value or count.value < 1 or fmt.value != 32:
                return None
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        finally:
            if data.value:
                _free(data)

    def windows_of(self, pid):
        """The top-level windows that the process `pid` put on the screen."""
        root_out, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if self.lost or not _query_tree(
            self._d, self._root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)
        ):
            return []
        try:
            found = [children[i] for i in range(count.value)]
        finally:
            if children:
                _free(children)
        return [w for w in found if self._cardinal(w, "_NET_WM_PID") == pid and not self.lost]

    def ask_to_close(self, pid):
        """Asks every window of `pid` to close, as a window manager's close
        button does; the number of windows asked."""
        windows = self.windows_of(pid)
        for window in windows:
            event = _XEvent()
            event.client.type = _CLIENT_MESSAGE
            event.client.window = window
            event.client.message_type = self._atom("WM_PROTOCOLS")
            event.client.format = 32
            event.client.data[0] = self._atom("WM_DELETE_WINDOW")
            event.client.data[1] = 0  # CurrentTime
            _send_event(self._d, window, 0, 0, ctypes.byref(event))
        _sync(self._d, 0)
        return len(windows)
