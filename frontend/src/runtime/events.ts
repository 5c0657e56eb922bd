// The back end's events reach the page through one subscription the shell
// holds while it is mounted; stores and pages register handlers here instead
// of subscribing on their own.
import { EventsOn } from "./bridge.js";

export const BACKEND_EVENTS = [
  "document:parsed",
  "document:parse-progress",
  "compare:progress",
  "compare:completed",
  "compare:failed",
  "update:progress",
  "files:dropped",
] as const;

export type BackendEventName = (typeof BACKEND_EVENTS)[number];
type Handler = (data: unknown) => void;

const handlers = new Map<BackendEventName, Set<Handler>>();

// Registers a handler; returns the function that removes it.
export function onBackendEvent(name: BackendEventName, handler: Handler): () => void {
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(handler);
  return () => set.delete(handler);
}

function dispatch(name: BackendEventName, data: unknown) {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(data);
    } catch (err) {
      console.error(`event ${name}:`, err);
    }
  }
}

// Subscribes to every event the page listens to; returns the function that drops the subscription.
export function subscribeBackendEvents(on: typeof EventsOn = EventsOn): () => void {
  const offs = BACKEND_EVENTS.map((name) => on(name, (data) => dispatch(name, data)));
  return () => offs.forEach((off) => off());
}
