// Types of the shell's bridge module (bridge.js): every bound method resolves
// to its JSON result and rejects with an Error whose message is the back end's
// error text.
export type BoundMethod = (...args: unknown[]) => Promise<unknown>;
export type BoundService = Readonly<Record<string, BoundMethod>>;

export declare const App: () => BoundService;
export declare const ProjectService: () => BoundService;
export declare const DocumentService: () => BoundService;
export declare const CompareService: () => BoundService;
export declare const SettingsService: () => BoundService;
export declare const ReferenceService: () => BoundService;
export declare const serviceNames: readonly string[];

export declare function EventsOn(name: string, callback: (data: unknown) => void): () => void;
export declare function EventsOff(name: string, ...moreNames: string[]): void;
