// The page's side of the shell: the six bound services and the back end's events.
//
// Each accessor (App(), ProjectService(), …) returns an object whose methods call
// the bound method of the same name with positional arguments and resolve to its
// value; a back-end error rejects with an Error whose message is the error text
// ("[ERR_NOT_FOUND] …", code included). A service the program has not bound
// rejects with "[ERR_INTERNAL] service not ready: <name>".
//
// Calls go to the loopback bridge of the page's own origin; the session cookie
// the bridge set at launch authenticates them, so the page never sees the token.
// Events arrive over one server-sent event stream, opened on the first EventsOn.

const SERVICES = [
  "App",
  "ProjectService",
  "DocumentService",
  "CompareService",
  "SettingsService",
  "ReferenceService",
];

async function call(service, method, args) {
  let response;
  try {
    response = await fetch(`/__bridge/call/${service}/${method}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      credentials: "same-origin",
      body: JSON.stringify(args),
    });
  } catch (err) {
    throw new Error(`[ERR_INTERNAL] service not ready: ${service} (${err.message})`);
  }
  let reply;
  try {
    reply = await response.json();
  } catch {
    throw new Error(`[ERR_INTERNAL] service not ready: ${service} (HTTP ${response.status})`);
  }
  if (reply && typeof reply.error === "string") throw new Error(reply.error);
  return reply ? reply.result : undefined;
}

function accessor(service) {
  const proxy = new Proxy(
    {},
    {
      get(_target, method) {
        if (typeof method !== "string" || method === "then") return undefined;
        return (...args) => call(service, method, args);
      },
    },
  );
  return () => proxy;
}

export const App = accessor("App");
export const ProjectService = accessor("ProjectService");
export const DocumentService = accessor("DocumentService");
export const CompareService = accessor("CompareService");
export const SettingsService = accessor("SettingsService");
export const ReferenceService = accessor("ReferenceService");
export const serviceNames = Object.freeze([...SERVICES]);

const listeners = new Map(); // event name -> Set of callbacks
let stream = null;

function ensureStream() {
  if (stream) return;
  stream = new EventSource("/__bridge/events", { withCredentials: true });
  stream.onmessage = (message) => {
    let event;
    try {
      event = JSON.parse(message.data);
    } catch {
      return;
    }
    const set = listeners.get(event.name);
    if (!set) return;
    for (const callback of [...set]) {
      try {
        callback(event.data);
      } catch (err) {
        console.error(`event ${event.name}:`, err);
      }
    }
  };
}

// Calls callback(data) for every event of that name; returns the function that
// removes this one subscription.
export function EventsOn(name, callback) {
  if (!listeners.has(name)) listeners.set(name, new Set());
  listeners.get(name).add(callback);
  ensureStream();
  return () => {
    const set = listeners.get(name);
    if (set) {
      set.delete(callback);
      if (set.size === 0) listeners.delete(name);
    }
  };
}

// Removes every subscription of the named events.
export function EventsOff(name, ...moreNames) {
  for (const n of [name, ...moreNames]) listeners.delete(n);
}
