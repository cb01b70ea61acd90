// drand beacons: which networks the page knows, and the offline check of a
// beacon's BLS signature against its network's public key.
import { bls12_381 as bls } from '@noble/curves/bls12-381';

// The League of Entropy's mainnet networks, as their /info documents publish
// them. A record names its network; a network not listed here is not checked.
export const NETWORKS = {
  default: {
    scheme: 'pedersen-bls-chained',
    chainHash: '8990e7a9aaed2ffed73dbd7092123d6f289930540d7651336225dc172e51b2ce',
    publicKey:
      '868f005eb8e6e4ca0a47c8a77ceaa5309a47978a7c71bc5cce96366b5d7a569937c529eeda66c7293784a9402801af31',
    period: 30,
    genesisTime: 1595431050,
  },
  quicknet: {
    scheme: 'bls-unchained-g1-rfc9380',
    chainHash: '52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971',
    publicKey:
      '83cf0f2896adee7eb8b5f01fcad3912212c437e0073e911fb90022d3e760183c8c4b450b6a0a6c3ac6a5776a2d1064510d1fec758c921cc22b0e17e63aaf4bcb5ed66304de9cf809bd274ca73bab4af5a6e9c76a4bc09e76eae8991ef5ece45a',
    period: 3,
    genesisTime: 1692803367,
  },
};

const G2_DST = 'BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_NUL_';
const G1_DST = 'BLS_SIG_BLS12381G1_XMD:SHA-256_SSWU_RO_NUL_';

function roundBytes(round) {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setBigUint64(0, BigInt(round));
  return out;
}

function concat(a, b) {
  const out = new Uint8Array(a.length + b.length);
  out.set(a, 0);
  out.set(b, a.length);
  return out;
}

async function sha256(bytes) {
  return new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
}

// True when `signature` is the network's signature of `round` (and, on a
// chained network, of the previous signature). Bytes in, never hex.
export async function blsSignatureValid(network, round, signature, previousSignature) {
  const info = NETWORKS[network];
  try {
    if (info.scheme === 'pedersen-bls-chained') {
      const message = await sha256(concat(previousSignature, roundBytes(round)));
      const sigs = bls.longSignatures;
      return sigs.verify(signature, sigs.hash(message, G2_DST), info.publicKey);
    }
    const message = await sha256(roundBytes(round));
    const sigs = bls.shortSignatures;
    return sigs.verify(signature, sigs.hash(message, G1_DST), info.publicKey);
  } catch {
    return false; // not a point on the curve, or of the wrong length
  }
}
