// SHA-256 against its reference vectors, and Ed25519 signatures: what verifies, what does
// not, and which keys are refused outright.
#include <gtest/gtest.h>

#include <string>

#include "platform/digest.h"
#include "platform/error.h"
#include "platform/signature.h"

namespace bs {
namespace {

Bytes Message(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Sha256Hex, MatchesTheReferenceVectors) {
    EXPECT_EQ(Sha256Hex(Message("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex(Message("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(Message("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

class Ed25519Signature : public ::testing::Test {
protected:
    SigningKeyPair keys = GenerateSigningKey();
    Bytes message = Message("{\"appVersion\": \"1.0.0\", \"sequence\": 3}\n");
};

TEST_F(Ed25519Signature, VerifiesWithItsKeyAndIsDeterministic) {
    const Bytes signature = Sign(keys.privatePem, message);
    EXPECT_EQ(signature.size(), 64u);
    EXPECT_TRUE(SignatureValid(keys.publicPem, message, signature));
    EXPECT_EQ(Sign(keys.privatePem, message), signature) << "the same key and message give the same signature";
    EXPECT_EQ(PublicKeyOf(keys.privatePem), keys.publicPem);
}

TEST_F(Ed25519Signature, RefusesWhatWasNotSignedByTheKey) {
    const Bytes signature = Sign(keys.privatePem, message);
    Bytes changedMessage = message;
    changedMessage[changedMessage.size() / 2] ^= 0x01;
    Bytes changedSignature = signature;
    changedSignature[10] ^= 0x80;
    const SigningKeyPair other = GenerateSigningKey();
    EXPECT_FALSE(SignatureValid(keys.publicPem, changedMessage, signature));
    EXPECT_FALSE(SignatureValid(keys.publicPem, message, changedSignature));
    EXPECT_FALSE(SignatureValid(other.publicPem, message, signature));
    EXPECT_FALSE(SignatureValid(keys.publicPem, message, Bytes{}));
    EXPECT_FALSE(SignatureValid(keys.publicPem, message, Bytes(signature.begin(), signature.end() - 1)));
}

TEST_F(Ed25519Signature, AKeyThatDoesNotReadRaisesInsteadOfFailingQuietly) {
    const Bytes signature = Sign(keys.privatePem, message);
    EXPECT_THROW(SignatureValid("not a key", message, signature), Error);
    // A private key where the public one belongs, and the other way round.
    EXPECT_THROW(SignatureValid(keys.privatePem, message, signature), Error);
    EXPECT_THROW(Sign(keys.publicPem, message), Error);
    EXPECT_THROW(PublicKeyOf("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"), Error);
}

}  // namespace
}  // namespace bs
