"""A fake CIM server for the CIM-XML client's tests, listening on loopback only.

It answers CIM operations over HTTP (POST /cimom) from a JSON repository of namespaces, classes
(with their key properties and methods) and instances, and checks on the way that a request is what
a CIM server expects: Basic authentication (401 otherwise), the CIMOperation, CIMMethod and
CIMObject headers against the message, a CIM message with an ID and protocol version 1.0. The
answer carries the request's message ID. Instances of the three indication classes (filter,
handler, subscription) can be created, enumerated and deleted like any other; a filter or handler
that a subscription refers to cannot be deleted.

A test steers it over plain HTTP on a second port, without authentication:
  POST /control/faults   a JSON list of faults, each spent on one of the next /cimom requests:
                         "status:N" (answer N), "empty" (200 without body), "malformed" (200
                         with a broken body), "close" (close without answer), "stall" (never
                         answer), "cimstatus:N" (a CIMStatusCode header), "error:N" (a CIM
                         ERROR element with CODE N), "endless" (a 200 answer whose body never
                         ends), "slow:N" (the true answer in N pieces, 0.5 s apart),
                         "bytes:TEXT=HEX" (the true answer with every TEXT replaced by the
                         bytes HEX, e.g. ill-formed UTF-8), "halt" (half of the true answer,
                         then silence)
  GET  /control/log      a JSON list of the /cimom requests seen, oldest first
  GET  /control/state    the repository as it stands
  POST /control/export   posts an indication to a listener and gives back its answer; the JSON
                         names "url" (else: every subscribed handler's destination), "message_id",
                         "pieces" (byte counts the request is sent in), "pause_ms" between pieces,
                         "source" (local address to send from) and "count" (messages, sent at once)

It prints "PORT <cim port> <control port>" once it listens, and runs until it is sent SIGTERM or
its standard input closes.
"""

import argparse
import base64
import copy
import http.server
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

CIM_ERR_FAILED = 1
CIM_ERR_INVALID_NAMESPACE = 3
CIM_ERR_INVALID_PARAMETER = 4
CIM_ERR_INVALID_CLASS = 5
CIM_ERR_NOT_FOUND = 6
CIM_ERR_NOT_SUPPORTED = 7
CIM_ERR_ALREADY_EXISTS = 11
CIM_ERR_METHOD_NOT_FOUND = 17

INTEROP = "root/interop"
INDICATION_CLASSES = {
    "CIM_IndicationFilter": [
        ("SystemCreationClassName", "string", True), ("SystemName", "string", True),
        ("CreationClassName", "string", True), ("Name", "string", True),
        ("SourceNamespace", "string", False), ("Query", "string", False),
        ("QueryLanguage", "string", False)],
    "CIM_IndicationHandlerCIMXML": [
        ("SystemCreationClassName", "string", True), ("SystemName", "string", True),
        ("CreationClassName", "string", True), ("Name", "string", True),
        ("Destination", "string", False), ("PersistenceType", "uint16", False)],
}

STOP = threading.Event()


class CimError(Exception):
    def __init__(self, code, description):
        super().__init__(description)
        self.code = code
        self.description = description


class BadRequest(Exception):
    """A request a CIM server refuses with 400 and a CIMError header."""

    def __init__(self, cim_error, text):
        super().__init__(text)
        self.cim_error = cim_error


# ---- Values -----------------------------------------------------------------------------------

INTEGER_RANGES = {
    "uint8": (0, 255), "sint8": (-128, 127), "uint16": (0, 65535), "sint16": (-32768, 32767),
    "uint32": (0, 2 ** 32 - 1), "sint32": (-2 ** 31, 2 ** 31 - 1), "uint64": (0, 2 ** 64 - 1),
    "sint64": (-2 ** 63, 2 ** 63 - 1)}


def check_value(cim_type, text, what):
    """The value's text when it fits the type; CIM_ERR_INVALID_PARAMETER otherwise."""
    if cim_type in INTEGER_RANGES:
        low, high = INTEGER_RANGES[cim_type]
        try:
            number = int(text)
        except ValueError:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s: %r is no %s" % (what, text, cim_type))
        if not low <= number <= high:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s: %r is out of range" % (what, text))
    elif cim_type == "boolean":
        if text.lower() not in ("true", "false"):
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s: %r is no boolean" % (what, text))
        text = text.lower()
    elif cim_type in ("real32", "real64"):
        try:
            float(text)
        except ValueError:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s: %r is no real" % (what, text))
    return text


def value_type_of(cim_type):
    if cim_type == "boolean":
        return "boolean"
    if cim_type in INTEGER_RANGES or cim_type in ("real32", "real64"):
        return "numeric"
    return "string"


# ---- The repository ---------------------------------------------------------------------------

class Repository:
    """Namespaces, classes and instances; one lock around every operation."""

    def __init__(self, data):
        self.lock = threading.Lock()
        self.namespaces = list(data.get("namespaces", []))
        if INTEROP not in self.namespaces:
            self.namespaces.append(INTEROP)
        self.classes = copy.deepcopy(data.get("classes", {}))
        self.instances = copy.deepcopy(data.get("instances", {}))
        interop = self.classes.setdefault(INTEROP, {})
        for name, properties in INDICATION_CLASSES.items():
            interop.setdefault(name, {"properties": [
                {"name": p, "type": t, "key": k} for p, t, k in properties]})
        interop.setdefault("CIM_IndicationSubscription", {"properties": [
            {"name": "Filter", "type": "reference", "class": "CIM_IndicationFilter", "key": True},
            {"name": "Handler", "type": "reference", "class": "CIM_IndicationHandlerCIMXML",
             "key": True},
            {"name": "SubscriptionState", "type": "uint16"}]})
        interop.setdefault("CIM_Namespace", {"properties": [
            {"name": "SystemCreationClassName", "type": "string", "key": True},
            {"name": "SystemName", "type": "string", "key": True},
            {"name": "ObjectManagerCreationClassName", "type": "string", "key": True},
            {"name": "ObjectManagerName", "type": "string", "key": True},
            {"name": "CreationClassName", "type": "string", "key": True},
            {"name": "Name", "type": "string", "key": True}]})
        names = self.instances.setdefault(INTEROP, {}).setdefault("CIM_Namespace", [])
        if not names:
            for namespace in self.namespaces:
                names.append({"SystemCreationClassName": "CIM_ComputerSystem",
                              "SystemName": "fake", "ObjectManagerCreationClassName":
                              "CIM_ObjectManager", "ObjectManagerName": "fake",
                              "CreationClassName": "CIM_Namespace", "Name": namespace})

    def check_namespace(self, namespace):
        if namespace not in self.namespaces:
            raise CimError(CIM_ERR_INVALID_NAMESPACE, "no namespace %s" % namespace)

    def cls(self, namespace, name):
        self.check_namespace(namespace)
        for class_name, definition in self.classes.get(namespace, {}).items():
            if class_name.lower() == name.lower():
                return class_name, definition
        raise CimError(CIM_ERR_INVALID_CLASS, "no class %s in %s" % (name, namespace))

    def subclasses(self, namespace, name):
        """The class and every class that derives from it, by name."""
        result = [name]
        changed = True
        while changed:
            changed = False
            for class_name, definition in self.classes.get(namespace, {}).items():
                if class_name not in result and definition.get("superclass") in result:
                    result.append(class_name)
                    changed = True
        return result

    @staticmethod
    def prop(definition, name):
        for p in definition.get("properties", []):
            if p["name"].lower() == name.lower():
                return p
        return None

    @staticmethod
    def keys(definition):
        return [p for p in definition.get("properties", []) if p.get("key")]

    def instance_list(self, namespace, class_name):
        return self.instances.setdefault(namespace, {}).setdefault(class_name, [])

    def key_values(self, namespace, class_name, instance):
        _, definition = self.cls(namespace, class_name)
        return {p["name"].lower(): normalise(instance.get(p["name"])) for p in self.keys(definition)}

    def find(self, namespace, path):
        """The class name and instance a path ({"class", "keys"}) names; CIM_ERR_NOT_FOUND."""
        class_name, definition = self.cls(namespace, path["class"])
        wanted = {k.lower(): normalise(v) for k, v in path["keys"].items()}
        for instance in self.instance_list(namespace, class_name):
            if self.key_values(namespace, class_name, instance) == wanted:
                return class_name, instance
        raise CimError(CIM_ERR_NOT_FOUND, "no such instance of %s" % class_name)

    def path_of(self, namespace, class_name, instance):
        _, definition = self.cls(namespace, class_name)
        return {"class": class_name,
                "keys": {p["name"]: instance.get(p["name"]) for p in self.keys(definition)}}


def normalise(value):
    """A comparable form of a key value (references by their class and keys)."""
    if isinstance(value, dict):
        return (value.get("class", "").lower(),
                tuple(sorted((k.lower(), normalise(v)) for k, v in value.get("keys", {}).items())))
    return value


# ---- Reading requests -------------------------------------------------------------------------

def local_namespace(element):
    """The namespace of a LOCALNAMESPACEPATH (or of a NAMESPACEPATH's)."""
    if element is None:
        raise BadRequest("request-not-valid", "no namespace path")
    if element.tag == "NAMESPACEPATH":
        element = element.find("LOCALNAMESPACEPATH")
    parts = [n.get("NAME") for n in element.findall("NAMESPACE")]
    if not parts or None in parts:
        raise BadRequest("request-not-valid", "a namespace without names")
    return "/".join(parts)


def read_instance_name(element):
    """{"class", "keys"} of an INSTANCENAME, INSTANCEPATH or LOCALINSTANCEPATH."""
    if element.tag in ("INSTANCEPATH", "LOCALINSTANCEPATH"):
        element = element.find("INSTANCENAME")
    if element is None or element.tag != "INSTANCENAME" or not element.get("CLASSNAME"):
        raise CimError(CIM_ERR_INVALID_PARAMETER, "no instance name")
    keys = {}
    for binding in element.findall("KEYBINDING"):
        if binding.find("KEYVALUE") is not None:
            keys[binding.get("NAME")] = binding.find("KEYVALUE").text or ""
        elif binding.find("VALUE.REFERENCE") is not None:
            keys[binding.get("NAME")] = read_reference(binding.find("VALUE.REFERENCE"))
        else:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "a key binding without value")
    if element.find("KEYVALUE") is not None:
        raise CimError(CIM_ERR_NOT_SUPPORTED, "unnamed keys")
    return {"class": element.get("CLASSNAME"), "keys": keys}


def read_reference(element):
    children = list(element)
    if len(children) != 1:
        raise CimError(CIM_ERR_INVALID_PARAMETER, "a reference without one instance name")
    return read_instance_name(children[0])


def read_value(element, cim_type, what):
    """The value held by a PROPERTY-like or PARAMVALUE-like element."""
    if element.find("VALUE.REFERENCE") is not None:
        return read_reference(element.find("VALUE.REFERENCE"))
    if element.find("VALUE.ARRAY") is not None:
        return [check_value(cim_type, v.text or "", what)
                for v in element.find("VALUE.ARRAY").findall("VALUE")]
    value = element.find("VALUE")
    if value is None:
        return None
    return check_value(cim_type, value.text or "", what)


def iparams(call):
    return {p.get("NAME"): p for p in call.findall("IPARAMVALUE")}


def boolean_param(params, name, default):
    element = params.get(name)
    if element is None:
        return default
    value = element.find("VALUE")
    if value is None or (value.text or "").lower() not in ("true", "false"):
        raise CimError(CIM_ERR_INVALID_PARAMETER, "%s is no boolean" % name)
    return value.text.lower() == "true"


def class_name_param(params, required=True):
    element = params.get("ClassName")
    if element is None or element.find("CLASSNAME") is None:
        if required:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "no ClassName")
        return None
    return element.find("CLASSNAME").get("NAME")


def property_list(params):
    element = params.get("PropertyList")
    if element is None:
        return None
    array = element.find("VALUE.ARRAY")
    if array is None:
        raise CimError(CIM_ERR_INVALID_PARAMETER, "a PropertyList without VALUE.ARRAY")
    return [(v.text or "").lower() for v in array.findall("VALUE")]


# ---- Writing answers --------------------------------------------------------------------------

def x_value(text):
    return "<VALUE>%s</VALUE>" % escape(str(text))


def x_namespace_path(namespace):
    return "<NAMESPACEPATH><HOST>localhost</HOST><LOCALNAMESPACEPATH>%s</LOCALNAMESPACEPATH>" \
           "</NAMESPACEPATH>" % "".join('<NAMESPACE NAME=%s/>' % quoteattr(p)
                                        for p in namespace.split("/"))


def x_instance_name(repository, namespace, path):
    class_name, definition = repository.cls(namespace, path["class"])
    bindings = []
    for p in repository.keys(definition):
        value = next((v for k, v in path["keys"].items() if k.lower() == p["name"].lower()), None)
        if p["type"] == "reference":
            inner = x_reference(repository, namespace, value)
        else:
            inner = '<KEYVALUE VALUETYPE="%s" TYPE="%s">%s</KEYVALUE>' % (
                value_type_of(p["type"]), p["type"], escape(str(value if value is not None else "")))
        bindings.append('<KEYBINDING NAME=%s>%s</KEYBINDING>' % (quoteattr(p["name"]), inner))
    return '<INSTANCENAME CLASSNAME=%s>%s</INSTANCENAME>' % (quoteattr(class_name), "".join(bindings))


def x_reference(repository, namespace, path):
    return "<VALUE.REFERENCE><INSTANCEPATH>%s%s</INSTANCEPATH></VALUE.REFERENCE>" % (
        x_namespace_path(namespace), x_instance_name(repository, namespace, path))


def x_instance(repository, namespace, class_name, instance, properties=None):
    _, definition = repository.cls(namespace, class_name)
    parts = []
    for p in definition.get("properties", []):
        if properties is not None and p["name"].lower() not in properties:
            continue
        value = instance.get(p["name"])
        if p["type"] == "reference":
            parts.append('<PROPERTY.REFERENCE NAME=%s REFERENCECLASS=%s>%s</PROPERTY.REFERENCE>' % (
                quoteattr(p["name"]), quoteattr(p.get("class", "")),
                x_reference(repository, namespace, value) if value else ""))
        elif p.get("array"):
            inner = "<VALUE.ARRAY>%s</VALUE.ARRAY>" % "".join(x_value(v) for v in value) \
                if value is not None else ""
            parts.append('<PROPERTY.ARRAY NAME=%s TYPE="%s">%s</PROPERTY.ARRAY>' % (
                quoteattr(p["name"]), p["type"], inner))
        else:
            parts.append('<PROPERTY NAME=%s TYPE="%s">%s</PROPERTY>' % (
                quoteattr(p["name"]), p["type"], x_value(value) if value is not None else ""))
    return '<INSTANCE CLASSNAME=%s>%s</INSTANCE>' % (quoteattr(class_name), "".join(parts))


def x_class(name, definition, include_qualifiers):
    key = '<QUALIFIER NAME="Key" TYPE="boolean" OVERRIDABLE="false"><VALUE>TRUE</VALUE></QUALIFIER>'
    parts = []
    for p in definition.get("properties", []):
        qualifiers = key if p.get("key") and include_qualifiers else ""
        if p["type"] == "reference":
            parts.append('<PROPERTY.REFERENCE NAME=%s REFERENCECLASS=%s>%s</PROPERTY.REFERENCE>' % (
                quoteattr(p["name"]), quoteattr(p.get("class", "")), qualifiers))
        elif p.get("array"):
            parts.append('<PROPERTY.ARRAY NAME=%s TYPE="%s">%s</PROPERTY.ARRAY>' % (
                quoteattr(p["name"]), p["type"], qualifiers))
        else:
            parts.append('<PROPERTY NAME=%s TYPE="%s">%s</PROPERTY>' % (
                quoteattr(p["name"]), p["type"], qualifiers))
    for m in definition.get("methods", []):
        # Written with end tags: some clients' readers take no empty PARAMETER element.
        parameters = "".join(
            '<PARAMETER%s NAME=%s TYPE="%s"></PARAMETER%s>' % (
                ".ARRAY" if a.get("array") else "", quoteattr(a["name"]), a["type"],
                ".ARRAY" if a.get("array") else "")
            for a in m.get("parameters", []))
        parts.append('<METHOD NAME=%s TYPE="%s">%s</METHOD>' % (
            quoteattr(m["name"]), m.get("type", "uint32"), parameters))
    superclass = ' SUPERCLASS=%s' % quoteattr(definition["superclass"]) \
        if definition.get("superclass") else ""
    return '<CLASS NAME=%s%s>%s</CLASS>' % (quoteattr(name), superclass, "".join(parts))


def message(message_id, inner):
    return ('<?xml version="1.0" encoding="utf-8" ?>\n<CIM CIMVERSION="2.0" DTDVERSION="2.0">'
            '<MESSAGE ID=%s PROTOCOLVERSION="1.0"><SIMPLERSP>%s</SIMPLERSP></MESSAGE></CIM>\n'
            % (quoteattr(message_id), inner))


def error_element(code, description):
    return '<ERROR CODE="%d" DESCRIPTION=%s/>' % (code, quoteattr(description))


# ---- Operations -------------------------------------------------------------------------------

def set_properties(repository, namespace, class_name, definition, instance, element, only=None):
    for child in element:
        if child.tag not in ("PROPERTY", "PROPERTY.ARRAY", "PROPERTY.REFERENCE"):
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s in an instance" % child.tag)
        name = child.get("NAME") or ""
        if only is not None and name.lower() not in only:
            continue
        p = repository.prop(definition, name)
        if p is None:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s has no property %s" % (class_name, name))
        is_array = child.tag == "PROPERTY.ARRAY"
        if (p["type"] == "reference") != (child.tag == "PROPERTY.REFERENCE") or \
                bool(p.get("array")) != is_array:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s is written as %s" % (name, child.tag))
        if child.tag != "PROPERTY.REFERENCE" and child.get("TYPE") != p["type"]:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s has type %s, not %s" % (
                name, p["type"], child.get("TYPE")))
        value = read_value(child, p["type"], name)
        if p["type"] == "reference" and value is not None:
            repository.find(namespace, value)
        instance[p["name"]] = value


def create_instance(repository, namespace, params):
    element = params.get("NewInstance")
    new = element.find("INSTANCE") if element is not None else None
    if new is None:
        raise CimError(CIM_ERR_INVALID_PARAMETER, "no NewInstance")
    class_name, definition = repository.cls(namespace, new.get("CLASSNAME") or "")
    instance = {}
    set_properties(repository, namespace, class_name, definition, instance, new)
    for key in repository.keys(definition):
        if instance.get(key["name"]) in (None, ""):
            raise CimError(CIM_ERR_INVALID_PARAMETER, "key %s missing" % key["name"])
    mine = repository.key_values(namespace, class_name, instance)
    for other in repository.instance_list(namespace, class_name):
        if repository.key_values(namespace, class_name, other) == mine:
            raise CimError(CIM_ERR_ALREADY_EXISTS, "the instance exists")
    repository.instance_list(namespace, class_name).append(instance)
    return x_instance_name(repository, namespace, repository.path_of(namespace, class_name, instance))


def delete_instance(repository, namespace, params):
    element = params.get("InstanceName")
    if element is None or len(element) != 1:
        raise CimError(CIM_ERR_INVALID_PARAMETER, "no InstanceName")
    path = read_instance_name(element[0])
    class_name, instance = repository.find(namespace, path)
    target = normalise(repository.path_of(namespace, class_name, instance))
    for subscription in repository.instances.get(namespace, {}).get("CIM_IndicationSubscription", []):
        for role in ("Filter", "Handler"):
            if normalise(subscription.get(role)) == target:
                raise CimError(CIM_ERR_FAILED, "a subscription refers to the instance")
    repository.instance_list(namespace, class_name).remove(instance)
    return ""


def intrinsic(repository, name, namespace, call):
    params = iparams(call)
    if name in ("EnumerateInstances", "EnumerateInstanceNames"):
        class_name, _ = repository.cls(namespace, class_name_param(params))
        deep = boolean_param(params, "DeepInheritance", True)
        boolean_param(params, "LocalOnly", False)
        boolean_param(params, "IncludeQualifiers", False)
        boolean_param(params, "IncludeClassOrigin", False)
        properties = property_list(params)
        classes = repository.subclasses(namespace, class_name) if deep else [class_name]
        parts = []
        for c in classes:
            for instance in repository.instance_list(namespace, c):
                path = repository.path_of(namespace, c, instance)
                if name == "EnumerateInstanceNames":
                    parts.append(x_instance_name(repository, namespace, path))
                else:
                    parts.append("<VALUE.NAMEDINSTANCE>%s%s</VALUE.NAMEDINSTANCE>" % (
                        x_instance_name(repository, namespace, path),
                        x_instance(repository, namespace, c, instance, properties)))
        return "".join(parts)
    if name == "GetInstance":
        element = params.get("InstanceName")
        if element is None or len(element) != 1:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "no InstanceName")
        class_name, instance = repository.find(namespace, read_instance_name(element[0]))
        boolean_param(params, "IncludeClassOrigin", False)
        return x_instance(repository, namespace, class_name, instance, property_list(params))
    if name == "CreateInstance":
        return create_instance(repository, namespace, params)
    if name == "DeleteInstance":
        return delete_instance(repository, namespace, params)
    if name == "ModifyInstance":
        element = params.get("ModifiedInstance")
        named = element.find("VALUE.NAMEDINSTANCE") if element is not None else None
        if named is None or named.find("INSTANCENAME") is None or named.find("INSTANCE") is None:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "no ModifiedInstance")
        class_name, instance = repository.find(namespace, read_instance_name(named.find("INSTANCENAME")))
        _, definition = repository.cls(namespace, class_name)
        changed = dict(instance)
        set_properties(repository, namespace, class_name, definition, changed,
                       named.find("INSTANCE"), property_list(params))
        if repository.key_values(namespace, class_name, changed) != \
                repository.key_values(namespace, class_name, instance):
            raise CimError(CIM_ERR_INVALID_PARAMETER, "keys cannot change")
        instance.update(changed)
        return ""
    if name == "GetClass":
        class_name, definition = repository.cls(namespace, class_name_param(params))
        boolean_param(params, "LocalOnly", True)
        qualifiers = boolean_param(params, "IncludeQualifiers", True)
        boolean_param(params, "IncludeClassOrigin", False)
        return x_class(class_name, definition, qualifiers)
    if name in ("EnumerateClassNames", "EnumerateClasses"):
        parent = class_name_param(params, required=False)
        deep = boolean_param(params, "DeepInheritance", False)
        qualifiers = boolean_param(params, "IncludeQualifiers", True)
        repository.check_namespace(namespace)
        classes = repository.classes.get(namespace, {})
        if parent is not None:
            parent, _ = repository.cls(namespace, parent)
        chosen = [c for c, d in classes.items()
                  if (d.get("superclass") == parent) or
                  (deep and parent is None) or
                  (deep and parent is not None and c != parent and
                   c in repository.subclasses(namespace, parent))]
        if name == "EnumerateClassNames":
            return "".join('<CLASSNAME NAME=%s/>' % quoteattr(c) for c in chosen)
        return "".join(x_class(c, classes[c], qualifiers) for c in chosen)
    raise CimError(CIM_ERR_NOT_SUPPORTED, "%s is not supported here" % name)


def extrinsic(repository, name, call):
    path_element = call.find("LOCALINSTANCEPATH")
    if path_element is not None:
        namespace = local_namespace(path_element.find("LOCALNAMESPACEPATH"))
        class_name, _ = repository.find(namespace, read_instance_name(path_element))
    else:
        path_element = call.find("LOCALCLASSPATH")
        if path_element is None:
            raise BadRequest("request-not-valid", "a method call without a path")
        namespace = local_namespace(path_element.find("LOCALNAMESPACEPATH"))
        class_name, _ = repository.cls(namespace, path_element.find("CLASSNAME").get("NAME"))
    _, definition = repository.cls(namespace, class_name)
    method = next((m for m in definition.get("methods", []) if m["name"].lower() == name.lower()),
                  None)
    if method is None:
        raise CimError(CIM_ERR_METHOD_NOT_FOUND, "%s has no method %s" % (class_name, name))
    declared = {a["name"].lower(): a for a in method.get("parameters", [])}
    given = {}
    for p in call.findall("PARAMVALUE"):
        a = declared.get((p.get("NAME") or "").lower())
        if a is None:
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s has no parameter %s" % (name, p.get("NAME")))
        if p.get("PARAMTYPE") not in (None, a["type"]):
            raise CimError(CIM_ERR_INVALID_PARAMETER, "%s is %s, not %s" % (
                a["name"], a["type"], p.get("PARAMTYPE")))
        given[a["name"]] = read_value(p, a["type"], a["name"])
    out = "".join('<PARAMVALUE NAME=%s PARAMTYPE="%s">%s</PARAMVALUE>' % (
        quoteattr(o["name"]), o["type"], x_value(o["value"])) for o in method.get("out", []))
    result = '<RETURNVALUE PARAMTYPE="%s">%s</RETURNVALUE>' % (
        method.get("type", "uint32"), x_value(method.get("result", 0)))
    return namespace, given, result + out


# ---- HTTP -------------------------------------------------------------------------------------

class State:
    """What the CIM port and the control port share."""

    def __init__(self, args, repository):
        self.args = args
        self.repository = repository
        self.faults = []
        self.log = []
        self.lock = threading.Lock()

    def next_fault(self):
        with self.lock:
            return self.faults.pop(0) if self.faults else None


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state, control, tls=None):
        super().__init__(address, Handler)
        self.state = state
        self.control = control
        self.tls = tls

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the request's own thread, so that a client that stalls in it
        # holds up nobody else.
        if self.tls is not None:
            try:
                request.settimeout(10)
                request = self.tls.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (OSError, ssl.SSLError):
                return
        super().finish_request(request, client_address)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        state = self.server.state
        if self.server.control and self.path == "/control/log":
            with state.lock:
                body = json.dumps(state.log)
        elif self.server.control and self.path == "/control/state":
            with state.repository.lock:
                body = json.dumps({"instances": state.repository.instances})
        else:
            self.answer(404)
            return
        self.answer(200, body.encode(), [("Content-Type", "application/json")])

    def do_POST(self):
        state = self.server.state
        if self.server.control and self.path == "/control/faults":
            faults = json.loads(self.read_body())
            with state.lock:
                state.faults.extend(faults)
            self.answer(204)
        elif self.server.control and self.path == "/control/export":
            result = export(state.repository, json.loads(self.read_body()))
            self.answer(200, json.dumps(result).encode(), [("Content-Type", "application/json")])
        elif not self.server.control and self.path == "/cimom":
            self.cimom()
        else:
            self.answer(404)

    def cimom(self):
        body = self.read_body()
        entry = {"method": self.headers.get("CIMMethod"), "object": self.headers.get("CIMObject"),
                 "operation": self.headers.get("CIMOperation"),
                 "content_type": self.headers.get("Content-Type"), "authorized": False,
                 "body": body.decode("utf-8", "replace"), "status": 0, "cim_error": 0,
                 "fault": None}
        state = self.server.state
        with state.lock:
            state.log.append(entry)
        user, password = state.args.user, state.args.password
        expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        if self.headers.get("Authorization") != expected:
            entry["status"] = 401
            self.answer(401, b"", [("WWW-Authenticate", 'Basic realm="cimom"')])
            return
        entry["authorized"] = True
        fault = state.next_fault()
        entry["fault"] = fault
        if fault == "close":
            self.close_connection = True
            return
        if fault == "stall":
            STOP.wait(120)
            self.close_connection = True
            return
        if fault and fault.startswith("status:"):
            status = int(fault[7:])
            entry["status"] = status
            headers = [("Content-Type", "text/html")]
            if 300 <= status < 400:
                headers.append(("Location", "/cimom"))
            self.answer(status, b"<html><body>moved elsewhere</body></html>", headers)
            return
        if fault == "empty":
            entry["status"] = 200
            self.answer(200, b"", [("Content-Type", 'application/xml; charset="utf-8"')])
            return
        if fault == "endless":
            # The start of a CIM answer, then filler for as long as the client reads.
            self.send_response(200)
            self.send_header("Content-Type", 'application/xml; charset="utf-8"')
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            start = b'<?xml version="1.0" ?>\n<CIM CIMVERSION="2.0">'
            chunk = b"<!--" + b"x" * 65536 + b"-->"
            try:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(start), start))
                while not STOP.is_set():
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                pass
            self.close_connection = True
            return
        if fault == "malformed":
            entry["status"] = 200
            self.answer(200, b'<?xml version="1.0" ?>\n<CIM CIMVERSION="2.0"><MESSAGE',
                        [("Content-Type", 'application/xml; charset="utf-8"')])
            return
        try:
            text, error = self.operation(body, entry, fault)
        except BadRequest as refused:
            entry["status"] = 400
            entry["bad_request"] = str(refused)
            self.answer(400, b"", [("CIMError", refused.cim_error)])
            return
        entry["status"] = 200
        entry["cim_error"] = error
        headers = [("Content-Type", 'application/xml; charset="utf-8"'),
                   ("CIMOperation", "MethodResponse")]
        if fault and fault.startswith("cimstatus:"):
            headers.append(("CIMStatusCode", fault[10:]))
        if fault == "halt":
            # Half of the true answer, then silence until the client gives up.
            body = text.encode("utf-8")
            self.send_response(200)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            STOP.wait(120)
            self.close_connection = True
            return
        if fault and fault.startswith("slow:"):
            # The answer keeps coming, but takes longer than a client's whole-transfer bound.
            body = text.encode("utf-8")
            pieces = int(fault[5:])
            self.send_response(200)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = max(1, -(-len(body) // pieces))
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                if STOP.wait(0.5):
                    break
            return
        body = text.encode("utf-8")
        if fault and fault.startswith("bytes:"):
            # Bytes no encoder would write (ill-formed UTF-8) in place of a text of the answer.
            old, new = fault[6:].rsplit("=", 1)
            body = body.replace(old.encode("utf-8"), bytes.fromhex(new))
        self.answer(200, body, headers)

    def operation(self, body, entry, fault):
        """The answer's text and its CIM error code (0 for none)."""
        content_type = (self.headers.get("Content-Type") or "").lower()
        if not (content_type.startswith("application/xml") or content_type.startswith("text/xml")):
            raise BadRequest("request-not-valid", "Content-Type %s" % content_type)
        if self.headers.get("CIMOperation") != "MethodCall":
            raise BadRequest("unsupported-operation", "CIMOperation is not MethodCall")
        try:
            root = ET.fromstring(body)
        except ET.ParseError as broken:
            raise BadRequest("request-not-well-formed", str(broken))
        request = root.find("MESSAGE")
        if root.tag != "CIM" or request is None or not request.get("ID") or \
                request.get("PROTOCOLVERSION") != "1.0" or request.find("SIMPLEREQ") is None:
            raise BadRequest("request-not-valid", "not a simple CIM request")
        message_id = request.get("ID")
        entry["id"] = message_id
        simple = request.find("SIMPLEREQ")
        call = simple.find("IMETHODCALL")
        extrinsic_call = simple.find("METHODCALL")
        name = (call if call is not None else extrinsic_call).get("NAME") \
            if call is not None or extrinsic_call is not None else None
        if name is None:
            raise BadRequest("request-not-valid", "no method call")
        entry["name"] = name
        if self.headers.get("CIMMethod") != name:
            raise BadRequest("header-mismatch", "CIMMethod %s, call %s" % (
                self.headers.get("CIMMethod"), name))
        header_object = urllib.parse.unquote(self.headers.get("CIMObject") or "")
        repository = self.server.state.repository
        with repository.lock:
            try:
                if call is not None:
                    namespace = local_namespace(call.find("LOCALNAMESPACEPATH"))
                    if header_object != namespace:
                        raise BadRequest("header-mismatch", "CIMObject %s, namespace %s" % (
                            header_object, namespace))
                    if fault and fault.startswith("error:"):
                        raise CimError(int(fault[6:]), "the fault asked for")
                    inner = intrinsic(repository, name, namespace, call)
                    text = '<IMETHODRESPONSE NAME=%s><IRETURNVALUE>%s</IRETURNVALUE>' \
                           '</IMETHODRESPONSE>' % (quoteattr(name), inner)
                else:
                    namespace, given, inner = extrinsic(repository, name, extrinsic_call)
                    if header_object != namespace and \
                            not header_object.lower().startswith(namespace.lower() + ":"):
                        raise BadRequest("header-mismatch", "CIMObject %s, namespace %s" % (
                            header_object, namespace))
                    entry["parameters"] = given
                    if fault and fault.startswith("error:"):
                        raise CimError(int(fault[6:]), "the fault asked for")
                    text = '<METHODRESPONSE NAME=%s>%s</METHODRESPONSE>' % (quoteattr(name), inner)
                return message(message_id, text), 0
            except CimError as failure:
                tag = "IMETHODRESPONSE" if call is not None else "METHODRESPONSE"
                text = '<%s NAME=%s>%s</%s>' % (tag, quoteattr(name),
                                               error_element(failure.code, failure.description), tag)
                return message(message_id, text), failure.code


# ---- The exporter -----------------------------------------------------------------------------

def indication(message_id, text):
    return ('<?xml version="1.0" encoding="utf-8" ?>\n<CIM CIMVERSION="2.0" DTDVERSION="2.0">\n'
            '<MESSAGE ID="%d" PROTOCOLVERSION="1.0">\n<SIMPLEEXPREQ>\n'
            '<EXPMETHODCALL NAME="ExportIndication">\n<EXPPARAMVALUE NAME="NewIndication">\n'
            '<INSTANCE CLASSNAME="CIM_AlertIndication">\n'
            '<PROPERTY NAME="Description" TYPE="string"><VALUE>%s</VALUE></PROPERTY>\n'
            '</INSTANCE>\n</EXPPARAMVALUE>\n</EXPMETHODCALL>\n</SIMPLEEXPREQ>\n</MESSAGE>\n</CIM>\n'
            % (message_id, escape(text)))


def post_export(url, body, pieces, pause, source):
    """Posts body to url in pieces of the given sizes and gives back status and answer."""
    target = urllib.parse.urlsplit(url)
    head = ("POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/xml; charset=\"utf-8\"\r\n"
            "Content-Length: %d\r\nCIMExport: MethodRequest\r\nCIMExportMethod: ExportIndication"
            "\r\n\r\n" % (target.path or "/", target.netloc, len(body))).encode()
    data = head + body
    started = time.monotonic()
    with socket.create_connection((target.hostname, target.port), timeout=10,
                                  source_address=(source, 0) if source else None) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        offset = 0
        for size in pieces:
            s.sendall(data[offset:offset + size])
            offset += size
            time.sleep(pause)
        s.sendall(data[offset:])
        answer = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except socket.timeout:
            pass
    text = answer.decode("utf-8", "replace")
    status = int(text.split(" ", 2)[1]) if text.startswith("HTTP/") else 0
    return {"status": status, "response": text,
            "latency_ms": (time.monotonic() - started) * 1000.0}


def export(repository, request):
    urls = [request["url"]] if request.get("url") else subscribed_destinations(repository)
    count = int(request.get("count", 1))
    first_id = int(request.get("message_id", 2001))
    pieces = request.get("pieces", [])
    pause = request.get("pause_ms", 0) / 1000.0
    results = [None] * (len(urls) * count)

    def deliver(slot, url, message_id):
        body = indication(message_id, request.get("text", "disk %d failed" % message_id)).encode()
        try:
            results[slot] = post_export(url, body, pieces, pause, request.get("source"))
        except OSError as failure:
            results[slot] = {"status": 0, "error": str(failure), "response": ""}

    threads = []
    for u, url in enumerate(urls):
        for n in range(count):
            slot = u * count + n
            threads.append(threading.Thread(target=deliver, args=(slot, url, first_id + slot)))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def subscribed_destinations(repository):
    with repository.lock:
        interop = repository.instances.get(INTEROP, {})
        handlers = interop.get("CIM_IndicationHandlerCIMXML", [])
        destinations = []
        for subscription in interop.get("CIM_IndicationSubscription", []):
            wanted = normalise(subscription.get("Handler"))
            for handler in handlers:
                path = repository.path_of(INTEROP, "CIM_IndicationHandlerCIMXML", handler)
                if normalise(path) == wanted and handler.get("Destination"):
                    destinations.append(handler["Destination"])
        return destinations


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--repository", required=True)
    parser.add_argument("--user", default="root")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    with open(args.repository) as f:
        state = State(args, Repository(json.load(f)))
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    cim = Server((args.host, 0), state, False, tls)
    control = Server((args.host, 0), state, True)
    threading.Thread(target=control.serve_forever, kwargs={"poll_interval": 0.1},
                     daemon=True).start()

    def stop(*_):
        STOP.set()
        threading.Thread(target=cim.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    threading.Thread(target=lambda: (sys.stdin.read(), stop()), daemon=True).start()
    print("PORT %d %d" % (cim.server_address[1], control.server_address[1]), flush=True)
    cim.serve_forever(poll_interval=0.1)
    # Threads still serving a stalled request are daemons: the process ends without them.
    os._exit(0)


if __name__ == "__main__":
    main()
