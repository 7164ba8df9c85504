#!/usr/bin/python3
# A stand-in for the desktop portal's request protocol, for the portal request
# helper's tests: org.freedesktop.portal.Desktop with one test interface whose
# methods answer through a Request object, as every portal does.
#   Answer(u code, a{sv} options): the Response comes before the method returns
#       (so only a caller that subscribed first sees it), with results {"echo": token}.
#   AnswerLater(u code, a{sv} options): the Response comes after the reply.
#   Silent(a{sv} options): never answers; a Close on the Request is counted.
#   Closed() -> u: how many Requests were closed.
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
closed = [0]

class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, code, results):
        pass

    @dbus.service.method('org.freedesktop.portal.Request', in_signature='', out_signature='')
    def Close(self):
        closed[0] += 1

def request_path(sender, token):
    return '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)

class Portal(dbus.service.Object):
    def _request(self, sender, options):
        token = str(options['handle_token'])
        return Request(bus, request_path(sender, token)), token

    @dbus.service.method('org.kivo.test.PortalStandIn', in_signature='ua{sv}', out_signature='o', sender_keyword='sender')
    def Answer(self, code, options, sender=None):
        request, token = self._request(sender, options)
        request.Response(code, {'echo': token})
        return request.__dbus_object_path__

    @dbus.service.method('org.kivo.test.PortalStandIn', in_signature='ua{sv}', out_signature='o', sender_keyword='sender')
    def AnswerLater(self, code, options, sender=None):
        request, token = self._request(sender, options)
        GLib.idle_add(lambda: request.Response(code, {'echo': token}) and False)
        return request.__dbus_object_path__

    @dbus.service.method('org.kivo.test.PortalStandIn', in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def Silent(self, options, sender=None):
        request, token = self._request(sender, options)
        return request.__dbus_object_path__

    @dbus.service.method('org.kivo.test.PortalStandIn', in_signature='', out_signature='u')
    def Closed(self):
        return closed[0]

    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == 'org.kivo.test.PortalStandIn' and name == 'version':
            return dbus.UInt32(3, variant_level=1)
        raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.InvalidArgs')

portal = Portal(bus, '/org/freedesktop/portal/desktop')
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
GLib.MainLoop().run()
