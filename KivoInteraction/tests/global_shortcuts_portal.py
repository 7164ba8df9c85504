'''python3-dbusmock template: the desktop portal's GlobalShortcuts interface.

CreateSession and BindShortcuts answer through Request objects at the paths the
portal uses (request/SENDER/TOKEN, session/SENDER/TOKEN), the Response after the
method's reply, as xdg-desktop-portal does. BindShortcuts gives each shortcut
its preferred trigger as the trigger description, as a desktop that accepts
them does. Test methods (org.kivo.test.GlobalShortcuts):
    LastBind() -> s: JSON of the last BindShortcuts call
        {"session", "parent_window", "shortcuts": [[id, {description, preferred_trigger}]]}
    Press(o session, s id): emits Activated for that session and shortcut
    Closed() -> as: the sessions closed so far
    BindCount() -> u: how many BindShortcuts calls came
'''

import json

import dbus
from dbusmock import mockobject
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.GlobalShortcuts'
TEST_IFACE = 'org.kivo.test.GlobalShortcuts'
SYSTEM_BUS = False


def load(mock, parameters=None):
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(1)})
    mock.last_bind = '{}'
    mock.bind_count = 0
    mock.closed_sessions = []


def _sender_part(sender):
    return sender[1:].replace('.', '_')


def _respond_later(mock, request_path, results):
    def respond():
        mockobject.objects[request_path].EmitSignal('org.freedesktop.portal.Request', 'Response', 'ua{sv}',
                                                    [dbus.UInt32(0), results])
        return False
    GLib.idle_add(respond)


def _add_request(mock, sender, options):
    path = '%s/request/%s/%s' % (MAIN_OBJ, _sender_part(sender), options['handle_token'])
    mock.AddObject(path, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])
    return path


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    request = _add_request(self, sender, options)
    session = '%s/session/%s/%s' % (MAIN_OBJ, _sender_part(sender), options['session_handle_token'])
    self.AddObject(session, 'org.freedesktop.portal.Session', {},
                   [('Close', '', '', 'objects["%s"].closed_sessions.append(str(self.__dbus_object_path__))' % MAIN_OBJ)])
    _respond_later(self, request, dbus.Dictionary({'session_handle': dbus.String(session)}, signature='sv'))
    return request


@dbus.service.method(MAIN_IFACE, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
    request = _add_request(self, sender, options)
    self.bind_count += 1
    self.last_bind = json.dumps({
        'session': str(session),
        'parent_window': str(parent_window),
        'shortcuts': [[str(identifier), {str(k): str(v) for k, v in properties.items()}] for identifier, properties in shortcuts],
    })
    given = dbus.Array([dbus.Struct((identifier, dbus.Dictionary({
        'description': properties.get('description', ''),
        'trigger_description': properties.get('preferred_trigger', ''),
    }, signature='sv'))) for identifier, properties in shortcuts], signature='(sa{sv})')
    _respond_later(self, request, dbus.Dictionary({'shortcuts': given}, signature='sv'))
    return request


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='s')
def LastBind(self):
    return self.last_bind


@dbus.service.method(TEST_IFACE, in_signature='os', out_signature='')
def Press(self, session, identifier):
    self.EmitSignal(MAIN_IFACE, 'Activated', 'osta{sv}', [session, identifier, dbus.UInt64(1), dbus.Dictionary({}, signature='sv')])


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='as')
def Closed(self):
    return dbus.Array(self.closed_sessions, signature='s')


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='u')
def BindCount(self):
    return dbus.UInt32(self.bind_count)
