// A loopback HTTPS server for the browser tests: a test authority of its own
// and a certificate for 127.0.0.1 signed by it, made with the openssl command.
// The program trusts the server only when it is given the authority's file.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";

function openssl(args) {
  execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
}

// Writes ca.pem, cert.pem and key.pem into dir; returns their paths and the
// server's key and certificate.
export function testCertificates(dir) {
  const file = (name) => join(dir, name);
  openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=Varnel test authority",
    "-keyout", file("ca-key.pem"), "-out", file("ca.pem")]);
  openssl(["req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
    "-keyout", file("key.pem"), "-out", file("cert.csr")]);
  writeFileSync(file("cert.ext"), "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  openssl(["x509", "-req", "-in", file("cert.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca-key.pem"),
    "-CAcreateserial", "-days", "1", "-extfile", file("cert.ext"), "-out", file("cert.pem")]);
  return {
    caFile: file("ca.pem"),
    key: readFileSync(file("key.pem")),
    cert: readFileSync(file("cert.pem")),
  };
}

// Starts an HTTPS server on 127.0.0.1 at a free port; `host` is "127.0.0.1:<port>".
// `refused` counts handshakes the client broke off (a certificate it did not trust).
export async function startHttpsServer(tls, handler) {
  const server = createServer({ key: tls.key, cert: tls.cert }, handler);
  const state = {
    server,
    refused: 0,
    host: "",
    // Ends the server, responses still held open included.
    stop() {
      server.closeAllConnections();
      server.close();
    },
  };
  server.on("tlsClientError", () => state.refused++);
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  state.host = `127.0.0.1:${server.address().port}`;
  return state;
}
